#pragma once
// Pictures of the main window for demonstrations without a screen: once the window is open and its
// start-up work is done, every page is shown in turn and the window saved as
// <folder>/page-<number>.png, and one of its message boxes as <folder>/box-<text number>.png; then
// the window closes. tunedesk does this when the environment
// variable TUNEDESK_PAGE_PICTURES names a folder (a host path).
#include <QObject>
#include <QString>
#include <string>

namespace app {

class CRuvexDlg;

inline constexpr char kPagePicturesVariable[] = "TUNEDESK_PAGE_PICTURES";

class CPagePictures : public QObject {
  Q_OBJECT

 public:
  CPagePictures(CRuvexDlg& window, const std::string& folder);

 private:
  void TakePictures();

  CRuvexDlg& window_;
  QString folder_;
};

}  // namespace app
