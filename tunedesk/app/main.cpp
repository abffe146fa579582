// tunedesk.exe [page]: the main program of the suite.
#include <QApplication>
#include <string>
#include <vector>

#include "common/skin/qt_message_boxes.h"
#include "platform/libraries.h"
#include "platform/paths.h"
#include "tunedesk/app/CRuvexApp.h"
#include "tunedesk/app/page_pictures.h"

namespace {

// The program's own path as a Windows path: argv[0] as started, or where the program was loaded
// from when argv[0] names no absolute path (started through PATH or from a relative folder).
std::string OwnProgramPath(const char* argument0) {
  const std::string asStarted = argument0 ? argument0 : "";
  if (!asStarted.empty() && asStarted.front() == '/') return platform::toWindowsPath(asStarted);
  if (asStarted.size() > 2 && asStarted[1] == ':' && (asStarted[2] == '\\' || asStarted[2] == '/')) return asStarted;
  return platform::modulePathOf(reinterpret_cast<const void*>(&OwnProgramPath));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(app::CRuvexApp::kApplicationName);

  std::vector<std::string> arguments{OwnProgramPath(argv[0])};
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  app::CRuvexApp tunedesk;
  if (const QByteArray pictures = qgetenv(app::kPagePicturesVariable); !pictures.isEmpty()) {
    // Nobody is there to answer a box: boxes go to standard error and take their first answer.
    tunedesk.SetPictureFolder(pictures.toStdString());
  } else {
    common::InstallQtMessageBoxes();
  }
  return tunedesk.Run(arguments);
}
