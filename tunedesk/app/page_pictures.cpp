#include "tunedesk/app/page_pictures.h"

#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "tunedesk/app/CRuvexDlg.h"

namespace app {
namespace {

constexpr Page kPictured[] = {kSpywarePage, kOptimizationPage, kSettingsPage, kCleaningPage, kVirusPage, kSecureDeletePage};

}  // namespace

CPagePictures::CPagePictures(CRuvexDlg& window, const std::string& folder)
    : QObject(&window), window_(window), folder_(QString::fromStdString(folder)) {
  // Queued, so the window has shown itself and its start page first.
  connect(&window_, &CRuvexDlg::startupWorkFinished, this, &CPagePictures::TakePictures, Qt::QueuedConnection);
}

void CPagePictures::TakePictures() {
  QDir().mkpath(folder_);
  for (const Page page : kPictured) {
    window_.SwitchToPage(page);
    const QString file = QDir(folder_).filePath(QStringLiteral("page-%1.png").arg(int(page)));
    if (!window_.grab().save(file)) std::fprintf(stderr, "tunedesk: cannot save %s\n", qPrintable(file));
  }
  window_.close();
}

}  // namespace app
