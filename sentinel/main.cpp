// sentinel.exe [/boot]: the resident agent of the suite.
#include <QApplication>
#include <string>
#include <vector>

#include "common/skin/qt_message_boxes.h"
#include "platform/libraries.h"
#include "sentinel/ui/agent_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The agent has no main window: its alarm dialog closing must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  // Nobody can see a box on the offscreen platform: boxes then go to standard error.
  if (QApplication::platformName() != QLatin1String("offscreen")) common::InstallQtMessageBoxes();

  std::vector<std::string> arguments{platform::ownProgramPath(argv[0])};
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return sentinel::AgentApp().Run(arguments);
}
