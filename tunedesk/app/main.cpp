// tunedesk.exe [page]: the main program of the suite.
#include <QApplication>
#include <string>
#include <vector>

#include "common/skin/qt_message_boxes.h"
#include "common/skin/qt_translations.h"
#include "platform/libraries.h"
#include "tunedesk/app/CRuvexApp.h"
#include "tunedesk/app/page_pictures.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(app::CRuvexApp::kApplicationName);

  std::vector<std::string> arguments{platform::ownProgramPath(argv[0])};
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  app::CRuvexApp tunedesk;
  if (const QByteArray pictures = qgetenv(app::kPagePicturesVariable); !pictures.isEmpty()) {
    // Nobody is there to answer a box: boxes go to standard error and take their first answer. The
    // toolkit's words still speak the module's language in the pictures.
    common::InstallQtTranslations();
    tunedesk.SetPictureFolder(pictures.toStdString());
  } else {
    common::InstallQtMessageBoxes();
  }
  return tunedesk.Run(arguments);
}
