// herald.exe "InstallDir": the update notifier the agent starts when updates are waiting.
#include <QApplication>
#include <string>
#include <vector>

#include "common/skin/qt_message_boxes.h"
#include "herald/ui/herald_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  common::InstallQtMessageBoxes();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return herald::RunHerald(arguments);
}
