#pragma once
// Page 1 of the main window: the spyware page (dialog template 124), also the starting point of
// the suite. The main window attaches the companion programs, versions and update list to it
// (tunedesk/app/CCompanionPanels.h). The spyware commands are here: 1130 opens the spyware window
// on a scan, 1133 the backup history, and window message 14024 (posted by the main window when it
// opens on page 3) the spyware window on the results of a scheduled run. One spyware window at a
// time; each is modal to the page and goes when it is closed.
#include <QPointer>
#include <string>

#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/spyware/spyware_ids.h"

namespace spyware {

class CSpyWareDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 124;
  static constexpr int IDC_SPYWARE_SCAN = spyware::IDC_SPYWARE_SCAN;
  static constexpr int IDS_SPYWARE_SCAN_TIP = spyware::IDS_SPYWARE_SCAN_TIP;
  static constexpr int WM_SPYWARE_IMPORT = spyware::WM_SPYWARE_IMPORT;

  // On the InstallDir of the running program.
  explicit CSpyWareDlg(QWidget* parent = nullptr);
  CSpyWareDlg(std::string installDir, QWidget* parent);

  const std::string& InstallDir() const { return installDir_; }
  // The spyware window or history window open now; nullptr when none is.
  QDialog* OpenWindow() const { return window_; }

  void ScanCommand();
  void ImportCommand();
  void HistoryCommand();

 protected:
  void customEvent(QEvent* event) override;

 private:
  void Open(QDialog* window);

  std::string installDir_;
  QPointer<QDialog> window_;
};

}  // namespace spyware
