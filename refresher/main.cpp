// refresher.exe "InstallDir": the live updater of the suite.
#include <QApplication>
#include <string>
#include <vector>

#include "common/skin/qt_message_boxes.h"
#include "refresher/ui/CRuvexLiveUpdateApp.h"

// Passes every argument, the program name included, to Run, and returns the outcome's exit code.
// Message boxes are installed before any can appear.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  common::InstallQtMessageBoxes();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  refresher::CRuvexLiveUpdateApp updater;
  return updater.Run(arguments).exitCode;
}
