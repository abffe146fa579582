// sentinel.exe [/boot]: the resident agent of the suite.
#include <QApplication>
#include <string>
#include <vector>

#include "common/skin/qt_message_boxes.h"
#include "platform/libraries.h"
#include "platform/paths.h"
#include "sentinel/ui/agent_app.h"

namespace {

// The program's own path as a Windows path: argv[0] as started (the Windows path a program of the
// suite starts it with, or an absolute host path), else where the program was loaded from.
std::string OwnProgramPath(const char* argument0) {
  const std::string asStarted = argument0 ? argument0 : "";
  if (!asStarted.empty() && asStarted.front() == '/') return platform::toWindowsPath(asStarted);
  if (asStarted.size() > 2 && asStarted[1] == ':' && (asStarted[2] == '\\' || asStarted[2] == '/')) return asStarted;
  return platform::modulePathOf(reinterpret_cast<const void*>(&OwnProgramPath));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The agent has no main window: its alarm dialog closing must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  // Nobody can see a box on the offscreen platform: boxes then go to standard error.
  if (QApplication::platformName() != QLatin1String("offscreen")) common::InstallQtMessageBoxes();

  std::vector<std::string> arguments{OwnProgramPath(argv[0])};
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return sentinel::AgentApp().Run(arguments);
}
