// The virus page: its folder tree over the machine's drives, the quarantine folder, the local web
// page, and the commands that open the scan and history windows.
#include <QApplication>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>

#include "platform/windows_path.h"
#include "tests/virus_windows/window_fixture.h"
#include "tunedesk/virus/quarantine.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/ui/CVirusDlg.h"
#include "tunedesk/virus/ui/CVirusHistoryDlg.h"
#include "tunedesk/virus/ui/CVirusScanDlg.h"
#include "tunedesk/virus/ui/folder_tree_model.h"
#include "tunedesk/virus/ui/quarantine_history_model.h"
#include "tunedesk/virus/ui/scan_result_model.h"

namespace virus_tests {
namespace {

using virus::CFolderTreeModel;
using virus::CVirusDlg;

// Fixture for the page and its folder tree. RunModal drives the modal windows that the page's
// commands open.
class VirusPageTest : public VirusWindowTest {
 protected:
  // The names of the listed children of an item.
  static std::vector<std::string> Children(const CFolderTreeModel& tree, const QModelIndex& item) {
    std::vector<std::string> names;
    for (int row = 0; row < tree.rowCount(item); ++row)
      names.push_back(tree.index(row, 0, item).data().toString().toStdString());
    return names;
  }
  static void Check(CFolderTreeModel& tree, const std::string& path) {
    const QModelIndex item = tree.IndexOf(path);
    ASSERT_TRUE(item.isValid()) << path;
    tree.setData(item, Qt::Checked, Qt::CheckStateRole);
  }
  // The page's web page in the InstallDir, as the build installs it.
  void InstallWebPage() const {
    // Copies the built page from the build's install tree into the machine's InstallDir. Without
    // this file the web view stays empty, as the later test shows.
    machine.WriteFile(machine.installDir() + "\\ProgressPage\\virus.htm",
                      testsupport::readFile(std::string(TESKAR_INSTALL_DIR) + "/ProgressPage/virus.htm"));
  }

  // Runs a command of the page that opens a modal window of type Window; while that window runs,
  // act(window) is asked every few milliseconds until it answers true (it closes the window then).
  template <class Window>
  static bool RunModal(const std::function<void()>& command, const std::function<bool(Window&)>& act) {
    // seen records whether a modal window of type Window appeared at all; if the command never
    // opens one, RunModal returns false.
    bool seen = false;
    QTimer timer;
    timer.setInterval(5);
    // The command blocks inside the modal window's event loop until the window closes. This timer,
    // started before the command, is what acts in the meantime, because that loop delivers its
    // ticks. If act never returns true and closes the window, the command never returns.
    QObject::connect(&timer, &QTimer::timeout, [&] {
      // qobject_cast gives null when no modal widget is up or when it is of another type, and that
      // tick is skipped.
      auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
      if (!window) return;
      seen = true;
      if (act(*window)) timer.stop();
    });
    timer.start();
    command();
    return seen;
  }
};

TEST_F(VirusPageTest, TheTreeShowsTheComputerAndItsLocalDrivesAndListsFoldersWhenOpened) {
  machine.WriteFile("C:\\data\\file.txt", "a file is no folder");
  CFolderTreeModel tree;
  // The single top item is the computer; the drives sit below it.
  ASSERT_EQ(tree.rowCount(), 1);
  const QModelIndex computer = tree.index(0, 0);
  EXPECT_EQ(computer.data().toString(), common::ResourceQText(virus::IDS_VIRUS_TREE_COMPUTER));
  // Z: leads out of the machine to the host's root: not one of its drives.
  EXPECT_EQ(Children(tree, computer),
            std::vector<std::string>{common::ResourceText(virus::IDS_VIRUS_TREE_LOCAL_DISK) + " (C:)"});
  const QModelIndex driveC = tree.index(0, 0, computer);
  // A drive's path has no trailing backslash.
  EXPECT_EQ(tree.PathOf(driveC), "C:");

  // Nothing below the drive is read before it is opened.
  EXPECT_EQ(tree.rowCount(driveC), 0);
  // The drive reports children before any are read: rowCount is 0 while hasChildren is true, and
  // one fetchMore reads them and ends further fetching.
  EXPECT_TRUE(tree.hasChildren(driveC));
  ASSERT_TRUE(tree.canFetchMore(driveC));
  tree.fetchMore(driveC);
  EXPECT_FALSE(tree.canFetchMore(driveC));
  const std::vector<std::string> folders = Children(tree, driveC);
  EXPECT_NE(std::find(folders.begin(), folders.end(), "data"), folders.end());
  EXPECT_NE(std::find(folders.begin(), folders.end(), "windows"), folders.end());
  // Folders are sorted ignoring case.
  EXPECT_TRUE(std::is_sorted(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return platform::compareIgnoringCase(a, b) < 0;
  }));
  // A folder without sub-folders loses its expand mark once opened.
  const QModelIndex data = tree.IndexOf("C:\\data");
  tree.fetchMore(data);
  EXPECT_FALSE(tree.hasChildren(data));
  EXPECT_EQ(tree.PathOf(data), "C:\\data");
  // Files are never listed, only folders.
  EXPECT_FALSE(tree.IndexOf("C:\\data\\file.txt").isValid());
  // IndexOf accepts lower case and forward slashes, while PathOf gives the stored case with
  // backslashes.
  EXPECT_EQ(tree.PathOf(tree.IndexOf("c:/WINDOWS/system32")), "C:\\windows\\system32");
}

TEST_F(VirusPageTest, ALinkLeavingTheDriveIsShownButNeverOpened) {
  testsupport::ScratchFolder outside;
  std::filesystem::create_directories(outside / "inner");
  // A folder link on drive C points to a scratch folder outside the machine.
  std::filesystem::create_directory_symlink(outside.path(), machine.prefix().onDriveC("outside"));
  CFolderTreeModel tree;
  const QModelIndex link = tree.IndexOf("C:\\outside");
  ASSERT_TRUE(link.isValid());
  // The link is listed and marked foreign, but it shows no expand mark and cannot be fetched, so
  // nothing behind it enters the tree.
  EXPECT_TRUE(tree.IsForeignLink(link));
  EXPECT_FALSE(tree.hasChildren(link));
  EXPECT_FALSE(tree.canFetchMore(link));
  EXPECT_FALSE(tree.IndexOf("C:\\outside\\inner").isValid());
}

TEST_F(VirusPageTest, TheTargetsAreTheCheckedItemsBelowTheTopInTreeOrder) {
  machine.WriteFile("C:\\data\\deep\\x.txt", "");
  CFolderTreeModel tree;
  // The checks are made out of tree order; ChosenTargets still returns them in tree order.
  Check(tree, "C:\\windows\\system32");
  Check(tree, "C:\\data");
  Check(tree, "C:\\windows");
  Check(tree, "C:\\data\\deep");
  // The computer is never a target: it has no check box.
  EXPECT_FALSE(tree.setData(tree.index(0, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_FALSE(tree.flags(tree.index(0, 0)) & Qt::ItemIsUserCheckable);
  // A checked folder and its checked sub-folder are both targets; checking a parent neither drops
  // nor checks its children.
  EXPECT_EQ(tree.ChosenTargets(false),
            (std::vector<std::string>{"C:\\data", "C:\\data\\deep", "C:\\windows", "C:\\windows\\system32"}));
  Check(tree, "C:");
  EXPECT_EQ(tree.ChosenTargets(false).front(), "C:");
  // Every listed item counts in tree mode.
  const std::vector<std::string> every = tree.ChosenTargets(true);
  EXPECT_EQ(every.front(), "C:");
  EXPECT_NE(std::find(every.begin(), every.end(), "C:\\users"), every.end());
  // Unchecking C:\data leaves C:\data\deep checked, because each item keeps its own check state.
  tree.setData(tree.IndexOf("C:\\data"), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(tree.ChosenTargets(false),
            (std::vector<std::string>{"C:", "C:\\data\\deep", "C:\\windows", "C:\\windows\\system32"}));
}

TEST_F(VirusPageTest, OpeningMakesTheQuarantineFolderAndShowsTheLocalPage) {
  std::filesystem::remove_all(machine.host(virus::QuarantineFolder(machine.installDir())));
  InstallWebPage();
  // Constructing the page makes the quarantine folder and loads the local web page.
  CVirusDlg page(machine.installDir(), nullptr);
  EXPECT_TRUE(platform::directoryExists(virus::QuarantineFolder(machine.installDir())));
  auto* web = page.findChild<QTextBrowser*>(common::kWebViewControlName);
  ASSERT_TRUE(web);
  EXPECT_TRUE(web->toPlainText().contains(QStringLiteral("안전한 컴퓨터 사용 수칙")))
      << web->toPlainText().toStdString();
  EXPECT_TRUE(page.Folders().ChosenTargets(false).empty());

  // The drive open and a folder checked, as a user would leave it.
  auto* tree = page.findChild<QTreeView*>(common::kFolderTreeControlName);
  ASSERT_TRUE(tree);
  const QModelIndex driveC = page.Folders().IndexOf("C:");
  tree->expand(driveC);
  page.Folders().setData(page.Folders().IndexOf("C:\\users"), Qt::Checked, Qt::CheckStateRole);
  // A fixed size, so the saved picture does not vary from run to run.
  page.resize(699, 527);
  page.show();
  SavePicture(page, "virus-page");
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(VirusPageTest, WithoutItsLocalPageTheWebViewStaysEmptySilently) {
  // No web page is installed here, and its absence shows no box.
  CVirusDlg page(machine.installDir(), nullptr);
  auto* web = page.findChild<QTextBrowser*>(common::kWebViewControlName);
  ASSERT_TRUE(web);
  EXPECT_TRUE(web->toPlainText().isEmpty());
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(VirusPageTest, TheFolderScanWalksTheCheckedFoldersInItsModalWindow) {
  // Only the file below the checked folder should be found, even though it lies one level deeper
  // than the other.
  Infected("C:\\chosen\\deep\\bad.exe");
  Infected("C:\\other\\bad.exe");
  CVirusDlg page(machine.installDir(), nullptr);
  page.Folders().setData(page.Folders().IndexOf("C:\\chosen"), Qt::Checked, Qt::CheckStateRole);
  std::vector<std::string> found;
  const bool opened = RunModal<virus::CVirusScanDlg>([&] { Press(page, CVirusDlg::IDC_SCAN_FOLDERS); },
                                                     [&](virus::CVirusScanDlg& window) {
                                                       // Act is polled every few milliseconds; it waits
                                                       // until a scan has finished and the window is idle
                                                       // before reading the results.
                                                       if (!window.LastScan() || window.IsBusy()) return false;
                                                       for (int row = 0; row < window.Results().rowCount(); ++row)
                                                         found.push_back(window.Results().Row(size_t(row)).Path());
                                                       // The close button ends the modal loop, so the
                                                       // page's command returns.
                                                       Press(window, virus::IDC_CLOSE);
                                                       return true;
                                                     });
  EXPECT_TRUE(opened);
  EXPECT_EQ(found, std::vector<std::string>{"C:\\chosen\\deep\\bad.exe"});
}

TEST_F(VirusPageTest, TheDriveScanLooksOnlyAtTheRootsOfTheLocalDrives) {
  Infected("C:\\rooted.exe");
  // The checked folder does not matter to the drive scan, and the scan does not go below the drive
  // root, so C:\chosen\bad.exe is not found.
  Infected("C:\\chosen\\bad.exe");
  CVirusDlg page(machine.installDir(), nullptr);
  page.Folders().setData(page.Folders().IndexOf("C:\\chosen"), Qt::Checked, Qt::CheckStateRole);
  std::vector<std::string> found;
  RunModal<virus::CVirusScanDlg>([&] { Press(page, CVirusDlg::IDC_SCAN_DRIVES); },
                                 [&](virus::CVirusScanDlg& window) {
                                   if (!window.LastScan() || window.IsBusy()) return false;
                                   for (int row = 0; row < window.Results().rowCount(); ++row)
                                     found.push_back(window.Results().Row(size_t(row)).Path());
                                   // An idle scan window closes on reject as well.
                                   window.reject();
                                   return true;
                                 });
  EXPECT_EQ(found, std::vector<std::string>{"C:\\rooted.exe"});
}

TEST_F(VirusPageTest, TheHistoryCommandOpensTheHistoryWindow) {
  CVirusDlg page(machine.installDir(), nullptr);
  int rows = -1;
  const bool opened = RunModal<virus::CVirusHistoryDlg>([&] { Press(page, CVirusDlg::IDC_HISTORY); },
                                                        [&](virus::CVirusHistoryDlg& window) {
                                                          // Loading runs on the window's worker, so the
                                                          // callback waits until the list is loaded.
                                                          if (!window.IsLoaded()) return false;
                                                          rows = window.History().rowCount();
                                                          Press(window, virus::CVirusHistoryDlg::IDC_CLOSE_BUTTON);
                                                          return true;
                                                        });
  EXPECT_TRUE(opened);
  // No scan has been run here, so the history lists no file.
  EXPECT_EQ(rows, 0);
}

}  // namespace
}  // namespace virus_tests
