// The quarantine history window: the list of quarantined files with their scan times, the
// select-all toggle, and the restore from the bottom up.
#include <QSignalSpy>
#include <QTreeView>

#include "common/skin/CBackGrdButton.h"
#include "tests/virus_windows/window_fixture.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/scan_session.h"
#include "tunedesk/virus/ui/CVirusHistoryDlg.h"
#include "tunedesk/virus/ui/quarantine_history_model.h"

namespace virus_tests {
namespace {

using virus::CVirusHistoryDlg;
using virus::QuarantineHistoryModel;

// Fixture whose helpers fill the quarantine through real scan sessions and then read the history
// window's model cell by cell. Rows are looked up by file name, so no test depends on the order in
// which the window lists them.
class HistoryWindowTest : public VirusWindowTest {
 protected:
  // A scan of the folder and the treatment of all it found, as the scan window runs them.
  void ScanAndTreat(const std::string& folder) {
    RecordingScanObserver observer;
    virus::CVirusScanSession session(machine.installDir(), virus::kOptionTypeFilter, observer);
    // An ASSERT inside a void helper leaves only the helper, so after a failed start the test goes
    // on and fails later at its own checks.
    ASSERT_TRUE(session.Start({folder}));
    session.WaitForWorkers();
    // The scan is over and the session idle at this point, so StopOrTreat treats what was found
    // instead of stopping. The second wait lets that treatment finish before anything reads the
    // history database.
    session.StopOrTreat();
    session.WaitForWorkers();
  }

  static QString Cell(const CVirusHistoryDlg& window, int row, int column) {
    return window.History().index(row, column).data().toString();
  }
  // Returns -1 when no row carries the name; the restore test relies on this to show that a row
  // has left the list.
  static int RowOf(const CVirusHistoryDlg& window, const QString& fileName) {
    for (int row = 0; row < window.History().rowCount(); ++row)
      if (Cell(window, row, QuarantineHistoryModel::kFileNameColumn) == fileName) return row;
    return -1;
  }
  static bool Checked(const CVirusHistoryDlg& window, int row) {
    return window.History()
               .index(row, QuarantineHistoryModel::kCheckColumn)
               .data(Qt::CheckStateRole)
               .value<Qt::CheckState>() == Qt::Checked;
  }
  static void Check(CVirusHistoryDlg& window, const QString& fileName) {
    // The check is set through the model the list view shows, as a click would reach it, while the
    // row number comes from History().
    auto* list = window.Control<QTreeView>(CVirusHistoryDlg::IDC_HISTORY_LIST);
    list->model()->setData(list->model()->index(RowOf(window, fileName), QuarantineHistoryModel::kCheckColumn),
                           Qt::Checked, Qt::CheckStateRole);
  }
  // Shows the window and waits for its list: the database is opened on the window's worker.
  static void Open(CVirusHistoryDlg& window) {
    // The spy exists before show(), so a loadFinished emitted during show or the posted events
    // cannot be missed.
    QSignalSpy loaded(&window, &CVirusHistoryDlg::loadFinished);
    window.show();
    // Delivers the events that show() posted to the window, so they are handled before the wait
    // begins.
    QCoreApplication::sendPostedEvents(&window);
    // Exactly one load is expected; a second loadFinished would make this wait fail.
    ASSERT_TRUE(WaitFor([&] { return loaded.count() == 1; }));
    EXPECT_FALSE(window.IsBusy());
  }
  // Restores the checked rows on the window's worker and waits for the list it leaves.
  static void Restore(CVirusHistoryDlg& window) {
    // As in Open, the spy is made before the press so a quick restoreFinished is still counted.
    QSignalSpy restored(&window, &CVirusHistoryDlg::restoreFinished);
    Press(window, CVirusHistoryDlg::IDC_RESTORE);
    ASSERT_TRUE(WaitFor([&] { return restored.count() == 1; }));
  }
};

TEST_F(HistoryWindowTest, ListsEachQuarantinedFileWithTheTimeOfItsScan) {
  Infected("C:\\found\\one.exe");
  Infected("C:\\found\\two.exe");
  ScanAndTreat("C:\\found");
  ScanAndTreat("C:\\found");  // finds nothing any more
  Infected("C:\\later\\deep\\three.exe");
  ScanAndTreat("C:\\later");
  // Three scans give three scan_history rows in idx order. The second scan found nothing, so no
  // listed file carries times[1]; three.exe, found by the third scan, carries times[2].
  const std::vector<std::string> times = machine.HistoryRows("SELECT time FROM scan_history ORDER BY idx;");
  ASSERT_EQ(times.size(), 3u);

  CVirusHistoryDlg window(machine.installDir());
  Open(window);
  ASSERT_TRUE(window.IsLoaded());
  ASSERT_EQ(window.History().rowCount(), 3);
  const int three = RowOf(window, "three.exe");
  EXPECT_EQ(Cell(window, three, QuarantineHistoryModel::kScanTimeColumn).toStdString(), times[2]);
  EXPECT_EQ(Cell(window, three, QuarantineHistoryModel::kVirusNameColumn), "Win32.Teskar.Body");
  // The folder column holds the file's own folder with a trailing backslash, not the folder that
  // was scanned.
  EXPECT_EQ(Cell(window, three, QuarantineHistoryModel::kFolderColumn), "C:\\later\\deep\\");
  EXPECT_EQ(Cell(window, RowOf(window, "one.exe"), QuarantineHistoryModel::kScanTimeColumn).toStdString(), times[0]);
  // Every row starts unchecked, and the restore column stays empty until a restore fails.
  for (int row = 0; row < 3; ++row) {
    EXPECT_FALSE(Checked(window, row));
    EXPECT_EQ(Cell(window, row, QuarantineHistoryModel::kRestoreColumn), "");
  }
  EXPECT_EQ(window.windowTitle(), common::ResourceQText(5292));
  SavePicture(window, "history-window");
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(HistoryWindowTest, TheToggleChecksAllThenClearsAll) {
  Infected("C:\\found\\one.exe");
  Infected("C:\\found\\two.exe");
  ScanAndTreat("C:\\found");
  CVirusHistoryDlg window(machine.installDir());
  Open(window);
  auto* toggle = window.Control<common::CBackGrdButton>(CVirusHistoryDlg::IDC_SELECT_ALL);
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->BitmapId(), CVirusHistoryDlg::kCheckAllFaceId);
  // One row is checked by hand first. The first press still checks all, so the toggle follows its
  // own face and not the rows' state.
  Check(window, "one.exe");

  // Each press flips between check-all and clear-all; the face then shows the next action, so
  // after all rows are checked it shows kClearAllFaceId.
  for (const bool checked : {true, false, true}) {
    Press(window, CVirusHistoryDlg::IDC_SELECT_ALL);
    EXPECT_EQ(Checked(window, 0), checked);
    EXPECT_EQ(Checked(window, 1), checked);
    EXPECT_EQ(toggle->BitmapId(), checked ? CVirusHistoryDlg::kClearAllFaceId : CVirusHistoryDlg::kCheckAllFaceId);
  }
  SavePicture(window, "history-window-all-checked");
}

TEST_F(HistoryWindowTest, RestoresTheCheckedFilesAndMarksThoseThatCouldNotBeWritten) {
  // one.exe carries the marker plus bytes of its own, so the restored file can be compared byte
  // for byte.
  const std::string original = Carrying(kBodyMarkerHex) + "one's own bytes";
  machine.WriteFile("C:\\found\\one.exe", original);
  Infected("C:\\found\\two.exe");
  Infected("C:\\gone\\three.exe");
  ScanAndTreat("C:\\found");
  ScanAndTreat("C:\\gone");
  // With its folder gone, three.exe cannot be written back, which drives the failure shown below.
  std::filesystem::remove_all(machine.host("C:\\gone"));
  const auto copies = [&] { return machine.HistoryRows("SELECT cur_path FROM deleted_file ORDER BY idx;"); };
  const std::vector<std::string> before = copies();
  ASSERT_EQ(before.size(), 3u);
  {
    CVirusHistoryDlg window(machine.installDir());
    Open(window);
    Check(window, "one.exe");
    Check(window, "three.exe");
    Restore(window);

    // A restored row leaves the list; a row that could not be written stays, keeps its check and
    // shows the failure text.
    ASSERT_EQ(window.History().rowCount(), 2);
    EXPECT_EQ(RowOf(window, "one.exe"), -1);
    const int two = RowOf(window, "two.exe");
    const int three = RowOf(window, "three.exe");
    EXPECT_EQ(Cell(window, two, QuarantineHistoryModel::kRestoreColumn), "");
    EXPECT_EQ(Cell(window, three, QuarantineHistoryModel::kRestoreColumn),
              common::ResourceQText(virus::IDS_VIRUS_TREAT_FAILED));
    EXPECT_TRUE(Checked(window, three));
    SavePicture(window, "history-window-restore-failed");
    Press(window, CVirusHistoryDlg::IDC_CLOSE_BUTTON);
    EXPECT_FALSE(window.isVisible());
  }
  // one.exe is back with its bytes and its quarantined copy is gone. two.exe (never checked) and
  // three.exe (failed) keep both their copies and their deleted_file rows.
  EXPECT_EQ(testsupport::readFile(machine.host("C:\\found\\one.exe")), original);
  EXPECT_FALSE(platform::fileExists(before[0]));
  EXPECT_TRUE(platform::fileExists(before[1]));
  EXPECT_TRUE(platform::fileExists(before[2]));
  EXPECT_EQ(copies(), (std::vector<std::string>{before[1], before[2]}));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(HistoryWindowTest, WithoutItsDatabaseTheListStaysEmpty) {
  std::filesystem::remove(machine.host(machine.historyPath()));
  {
    CVirusHistoryDlg window(machine.installDir());
    Open(window);
    // loadFinished still arrives when the database is missing, so Open returns; IsLoaded tells the
    // failed load apart.
    EXPECT_FALSE(window.IsLoaded());
    EXPECT_EQ(window.History().rowCount(), 0);
    // With nothing loaded, select-all and restore show no box, and both IDC_CLOSE and
    // IDC_CLOSE_BUTTON are handled.
    Press(window, CVirusHistoryDlg::IDC_SELECT_ALL);
    Press(window, CVirusHistoryDlg::IDC_RESTORE);
    Press(window, virus::IDC_CLOSE);
    EXPECT_FALSE(window.isVisible());
  }
  EXPECT_TRUE(boxes.Boxes().empty());
  // Nothing is made in its place.
  EXPECT_FALSE(std::filesystem::exists(machine.host(machine.historyPath())));
}

}  // namespace
}  // namespace virus_tests
