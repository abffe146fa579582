// bootlist.exe: the startup manager. Takes no arguments; the folder it was started from holds its
// language module, the rating database and the backup store it shares with tunedesk's optimizer.
#include <QApplication>

#include "bootlist/ui/CStartProgDlg.h"
#include "common/resources/resource_loading.h"
#include "common/resources/resource_module.h"
#include "common/skin/qt_message_boxes.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  common::InstallQtMessageBoxes();
  const std::string programFolder = platform::installDir();
  if (!common::LoadProgramResources(common::SuiteProgram::Bootlist, programFolder)) return 0;
  {
    bootlist::CStartProgDlg window(programFolder);
    window.exec();
  }
  common::SetCurrentResourceModule(nullptr);
  return 0;
}
