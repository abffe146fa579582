#pragma once
// Page 8 of the main window: the virus scan (dialog template 133): the folder tree whose checked
// items the scan walks, the local news page, and the commands that open the scan window (1183
// chosen folders, 1216 drive roots) and the quarantine history (1191).
#include <string>

#include "common/skin/CSkinnedDialog.h"

namespace virus {

class CFolderTreeModel;

class CVirusDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 133;
  static constexpr int IDC_SCAN_FOLDERS = 1183;
  static constexpr int IDC_SCAN_DRIVES = 1216;
  static constexpr int IDC_HISTORY = 1191;
  static constexpr int IDC_SCAN_SETTINGS = 1181;  // a command without an action
  // Text 5276: the page shown in the web view, relative to InstallDir unless absolute.
  static constexpr int IDS_VIRUS_WEB_PAGE = 5276;

  // installDir: the application's (its context's), never looked up by the page.
  explicit CVirusDlg(std::string installDir, QWidget* parent = nullptr);

  CFolderTreeModel& Folders() const { return *folders_; }
  const std::string& InstallDir() const { return installDir_; }

  // The commands, each running its window modally.
  void ScanChosenFolders();
  void ScanDriveRoots();
  void ShowHistory();
  // The scan of a schedule: the drive roots, in a scan window that says it was scheduled.
  void ScanForSchedule();

 private:
  void SetUpFolderTree();
  void ShowWebPage();
  void RunScanWindow(unsigned options, bool scheduled = false);

  std::string installDir_;
  CFolderTreeModel* folders_;
};

}  // namespace virus
