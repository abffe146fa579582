/*
 * Builds the virus page. It puts the folder-tree model into its tree control, makes the quarantine
 * folder, and shows a page whose address comes from a resource text, resolved against the install
 * folder. Three buttons are wired to modal windows. Each scan command opens a scan window with
 * option flags and the shared folder model, and the history command opens the history window with
 * the install folder.
 */
#include "tunedesk/virus/ui/CVirusDlg.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QTextBrowser>
#include <QTreeView>
#include <QUrl>

#include "common/resources/resource_module.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tunedesk/virus/quarantine.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/ui/CVirusHistoryDlg.h"
#include "tunedesk/virus/ui/CVirusScanDlg.h"
#include "tunedesk/virus/ui/folder_tree_model.h"

namespace virus {
namespace {

// The page's address as a Windows path: an absolute path or file address as it is, anything else
// below InstallDir. Other addresses (a web server's) are not shown by the light viewer.
std::string WebPagePath(const std::string& address, const std::string& installDir) {
  std::string path = address;
  if (const std::string scheme = "file://"; platform::startsWithIgnoringCase(path, scheme))
    path.erase(0, scheme.size());
  // Any other scheme left in the address yields an empty path, which ShowWebPage treats as nothing
  // to show.
  if (path.find("://") != std::string::npos) return {};
  // A drive letter ("C:...") or a leading slash counts as absolute. A relative "news\index.htm"
  // becomes installDir + "\news\index.htm".
  const bool absolute = (path.size() > 1 && path[1] == ':') || path.starts_with('/');
  return absolute ? path : installDir + "\\" + path;
}

}  // namespace

CVirusDlg::CVirusDlg(std::string installDir, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::Child, parent),
      installDir_(std::move(installDir)),
      folders_(new CFolderTreeModel(this)) {
  SetUpFolderTree();
  EnsureQuarantineFolder(installDir_);
  ShowWebPage();
  if (auto* button = Control<QAbstractButton>(IDC_SCAN_FOLDERS))
    connect(button, &QAbstractButton::clicked, this, &CVirusDlg::ScanChosenFolders);
  if (auto* button = Control<QAbstractButton>(IDC_SCAN_DRIVES))
    connect(button, &QAbstractButton::clicked, this, &CVirusDlg::ScanDriveRoots);
  if (auto* button = Control<QAbstractButton>(IDC_HISTORY))
    connect(button, &QAbstractButton::clicked, this, &CVirusDlg::ShowHistory);
}

void CVirusDlg::SetUpFolderTree() {
  auto* tree = findChild<QTreeView*>(common::kFolderTreeControlName);
  if (!tree) return;
  tree->setModel(folders_);
  tree->header()->hide();
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setAlternatingRowColors(false);
  // The computer's drives are what the user looks for first.
  tree->expand(folders_->index(0, 0));
}

void CVirusDlg::ShowWebPage() {
  auto* view = findChild<QTextBrowser*>(common::kWebViewControlName);
  if (!view) return;
  const std::string path = WebPagePath(common::ResourceText(IDS_VIRUS_WEB_PAGE), installDir_);
  if (path.empty() || !platform::fileExists(path)) return;  // nothing to show is no error
  // The page is shown only when the path converts to a host path; otherwise the view stays empty
  // without error.
  if (const auto host = platform::toHostPath(path))
    view->setSource(QUrl::fromLocalFile(QString::fromStdString(host->string())));
}

void CVirusDlg::ScanChosenFolders() { RunScanWindow(kOptionTypeFilter); }

// Drive mode makes the scan window skip the tree's chosen targets and hand the session an empty
// list.
void CVirusDlg::ScanDriveRoots() { RunScanWindow(kOptionTypeFilter | kOptionDriveMode); }

// Same options as the drive-roots command; only the scheduled mark differs, and it makes every
// phase text say the scan was scheduled.
void CVirusDlg::ScanForSchedule() { RunScanWindow(kOptionTypeFilter | kOptionDriveMode, true); }

void CVirusDlg::RunScanWindow(unsigned options, bool scheduled) {
  // The window lives on the stack and exec blocks until it closes, so the folder model it reads,
  // owned by this page, outlives it.
  CVirusScanDlg window(options, folders_, installDir_, this);
  if (scheduled) window.MarkScheduled();
  window.exec();
}

void CVirusDlg::ShowHistory() {
  CVirusHistoryDlg window(installDir_, this);
  window.exec();
}

}  // namespace virus
