#include "tunedesk/app/page_pictures.h"

#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "common/skin/qt_message_boxes.h"
#include "tunedesk/app/CRuvexDlg.h"

namespace app {
namespace {

constexpr Page kPictured[] = {kSpywarePage,  kOptimizationPage, kSettingsPage,
                              kCleaningPage, kVirusPage,        kSecureDeletePage};
// The secure deletion's question before a wipe (OK and Cancel).
constexpr int kPicturedBoxText = 5278;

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
  // A box as the pages ask one, its buttons in the module's language: the secure deletion's question.
  std::unique_ptr<QMessageBox> box =
      common::MakeMessageBox(common::ResourceText(kPicturedBoxText), common::ResourceText(common::IDS_MESSAGE_CAPTION),
                             common::MB_OKCANCEL | common::MB_ICONINFORMATION, &window_);
  box->show();
  const QString file = QDir(folder_).filePath(QStringLiteral("box-%1.png").arg(kPicturedBoxText));
  if (!box->grab().save(file)) std::fprintf(stderr, "tunedesk: cannot save %s\n", qPrintable(file));
  box->hide();
  window_.close();
}

}  // namespace app
