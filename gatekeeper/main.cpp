// gatekeeper.exe: the suite's firewall button. It opens the host's own firewall tool when one is
// installed (gufw, firewall-config); otherwise a small window says whether a host firewall guards
// the computer and how to turn one on. It needs no rights and changes nothing of the firewall.
#include <QApplication>

#include "common/resources/resource_loading.h"
#include "common/resources/resource_module.h"
#include "common/skin/qt_message_boxes.h"
#include "gatekeeper/ui/firewall_window.h"
#include "platform/host_firewall.h"
#include "platform/paths.h"
#include "platform/processes.h"

int main(int argc, char** argv) {
  // The host's tool runs on its own; this program's work is done once it started.
  if (const auto tool = platform::hostFirewallTool())
    if (platform::startProcess("\"" + platform::toWindowsPath(*tool) + "\"")) return 0;

  QApplication application(argc, argv);
  common::InstallQtMessageBoxes();
  if (!common::LoadProgramResources(common::SuiteProgram::Gatekeeper, platform::installDir())) return 0;
  {
    gatekeeper::FirewallStatusWindow window;
    window.exec();
  }
  common::SetCurrentResourceModule(nullptr);
  return 0;
}
