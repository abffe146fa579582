// The scan window: the scan of the chosen folders on its worker, the result list, stop, close
// refused while busy, and the treatment of the checked rows.
#include <QLabel>
#include <QTreeView>
#include <algorithm>

#include "common/skin/CBackGrdButton.h"
#include "tests/virus_windows/held_treatment_sink.h"
#include "tests/virus_windows/window_fixture.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/ui/CVirusScanDlg.h"
#include "tunedesk/virus/ui/folder_tree_model.h"
#include "tunedesk/virus/ui/scan_result_model.h"

namespace virus_tests {
namespace {

using virus::CVirusScanDlg;
using virus::VirusResultModel;

class ScanWindowTest : public VirusWindowTest {
 protected:
  // The tree of the page with these folders checked.
  void Choose(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
      const QModelIndex item = tree.IndexOf(folder);
      ASSERT_TRUE(item.isValid()) << folder;
      tree.setData(item, Qt::Checked, Qt::CheckStateRole);
    }
  }

  static QString Cell(const CVirusScanDlg& window, int row, int column) {
    return window.Results().index(row, column).data().toString();
  }
  // The rows as "file|virus|folder|size|treatment", in file-name order.
  static std::vector<std::string> Rows(const CVirusScanDlg& window) {
    std::vector<std::string> rows;
    for (int row = 0; row < window.Results().rowCount(); ++row) {
      QStringList cells;
      for (const int column :
           {VirusResultModel::kFileNameColumn, VirusResultModel::kVirusNameColumn, VirusResultModel::kFolderColumn,
            VirusResultModel::kSizeColumn, VirusResultModel::kTreatmentColumn})
        cells << Cell(window, row, column);
      rows.push_back(cells.join('|').toStdString());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static int RowOf(const CVirusScanDlg& window, const QString& fileName) {
    for (int row = 0; row < window.Results().rowCount(); ++row)
      if (Cell(window, row, VirusResultModel::kFileNameColumn) == fileName) return row;
    return -1;
  }
  static QString Label(const CVirusScanDlg& window, int id) { return window.Control<QLabel>(id)->text(); }
  static int StopTreatFace(const CVirusScanDlg& window) {
    return window.Control<common::CBackGrdButton>(virus::IDC_VIRUS_STOP_TREAT)->BitmapId();
  }
  static bool ScanOver(const CVirusScanDlg& window) { return window.LastScan() && !window.IsBusy(); }
  // Shows the window and lets it take its first message: it starts.
  static void Open(CVirusScanDlg& window) {
    window.show();
    QCoreApplication::sendPostedEvents(&window);
  }
  // The scan_history rows as type|result; the database is written back when a window closes.
  std::vector<std::string> ScanHistory() const { return machine.HistoryRows("SELECT type, result FROM scan_history;"); }

  virus::CFolderTreeModel tree;
};

TEST_F(ScanWindowTest, ListsTheInfectedFilesOfTheChosenFoldersAndRecordsTheScan) {
  Infected("C:\\scan\\setup.exe");
  Infected("C:\\scan\\deep\\tool.dll", 4000);
  Infected("C:\\scan\\readme.txt");  // not a risky type: never scanned
  machine.WriteFile("C:\\scan\\clean.exe", "nothing to find here");
  Infected("C:\\elsewhere\\other.exe");  // not chosen
  Choose({"C:\\scan"});

  auto window = std::make_unique<CVirusScanDlg>(virus::kOptionTypeFilter, &tree, machine.installDir());
  Open(*window);
  EXPECT_TRUE(window->IsBusy());
  EXPECT_EQ(StopTreatFace(*window), CVirusScanDlg::kStopFaceId);
  ASSERT_TRUE(WaitFor([&] { return ScanOver(*window); }));

  EXPECT_EQ(Rows(*window), (std::vector<std::string>{"setup.exe|Win32.Teskar.Body|C:\\scan|0 KB|",
                                                     "tool.dll|Win32.Teskar.Body|C:\\scan\\deep|3 KB|"}));
  const int row = RowOf(*window, "setup.exe");
  EXPECT_EQ(
      window->Results().index(row, VirusResultModel::kCheckColumn).data(Qt::CheckStateRole).value<Qt::CheckState>(),
      Qt::Checked);
  EXPECT_FALSE(window->LastScan()->stopped);
  EXPECT_EQ(BoxTexts(), std::vector<int>{virus::IDS_VIRUS_SCAN_DONE});
  EXPECT_EQ(boxes.Boxes().at(0).caption, common::ResourceText(virus::IDS_MESSAGE_CAPTION));
  for (const int label : {virus::IDC_VIRUS_PHASE, virus::IDC_VIRUS_FILE, virus::IDC_VIRUS_ELAPSED})
    EXPECT_EQ(Label(*window, label), "") << label;
  EXPECT_EQ(StopTreatFace(*window), CVirusScanDlg::kTreatFaceId);
  SavePicture(*window, "scan-window-results");

  // Idle now: the close button closes.
  Press(*window, virus::IDC_CLOSE);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(BoxTexts().size(), 1u);
  window.reset();
  EXPECT_EQ(ScanHistory(), std::vector<std::string>{"2|2"});
}

TEST_F(ScanWindowTest, InTreeModeEveryListedFolderIsATargetAndTheHistorySaysSo) {
  Infected("C:\\scan\\setup.exe");
  ASSERT_TRUE(tree.IndexOf("C:\\scan").isValid());  // listed, not checked
  {
    CVirusScanDlg window(virus::kOptionTypeFilter | virus::kOptionTreeMode, &tree, machine.installDir());
    Open(window);
    ASSERT_TRUE(WaitFor([&] { return ScanOver(window); }));
    // Reached through the drive and again through its listed folder, a file is scanned and listed once.
    EXPECT_EQ(Rows(window), (std::vector<std::string>{"setup.exe|Win32.Teskar.Body|C:\\scan|0 KB|"}));
  }
  EXPECT_EQ(ScanHistory(), std::vector<std::string>{"1|2"});
}

TEST_F(ScanWindowTest, WhileBusyItRefusesToCloseAndStopsOnRequest) {
  Infected("C:\\scan\\first.exe");
  Choose({"C:\\scan"});
  {
    machine.WriteFile("C:\\scan\\held.exe", "clean bytes");
    HeldTreatmentSink held("held.exe", /*atScan=*/true);
    CVirusScanDlg window(virus::kOptionTypeFilter, &tree, [&](virus::VirusScanSink& windowSink) {
      held.PassTo(windowSink);
      return std::make_unique<virus::CVirusScanSession>(machine.installDir(), virus::kOptionTypeFilter, held);
    });
    // Let go before the window, so the window never waits for a held worker.
    ReleaseAtEnd release(held);
    Open(window);
    // The scan waits at the held file: it is busy for as long as the test wants.
    ASSERT_TRUE(WaitFor([&] { return Label(window, virus::IDC_VIRUS_FILE) == "held.exe"; }));
    SavePicture(window, "scan-window-scanning");

    Press(window, virus::IDC_CLOSE);
    EXPECT_EQ(BoxTexts(), std::vector<int>{virus::IDS_VIRUS_CLOSE_REFUSED});
    EXPECT_EQ(boxes.Boxes().at(0).style, unsigned(common::MB_OK));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.State(), virus::kScanScanning);

    Press(window, virus::IDC_VIRUS_STOP_TREAT);
    EXPECT_EQ(window.State(), virus::kScanStopRequested);
    // Still busy until the worker has noticed: Cancel and the close button keep the window open.
    window.reject();
    Press(window, virus::IDC_CLOSE);
    EXPECT_TRUE(window.isVisible());

    held.Release();
    ASSERT_TRUE(WaitFor([&] { return ScanOver(window); }));
    EXPECT_TRUE(window.LastScan()->stopped);
    EXPECT_EQ(BoxTexts(), (std::vector<int>{virus::IDS_VIRUS_CLOSE_REFUSED, virus::IDS_VIRUS_CLOSE_REFUSED,
                                            virus::IDS_VIRUS_SCAN_DONE}));
    window.reject();
    EXPECT_FALSE(window.isVisible());
  }
  // A stopped scan counts as completed.
  EXPECT_EQ(ScanHistory(), std::vector<std::string>{"2|2"});
}

TEST_F(ScanWindowTest, TreatsTheCheckedRowsOnItsWorker) {
  Infected("C:\\scan\\keep.exe");
  Infected("C:\\scan\\bad.exe");
  Infected("C:\\scan\\worse.exe");
  Choose({"C:\\scan"});
  // One of the checked files is held: its treatment waits at it, and the window is busy meanwhile.
  HeldTreatmentSink held("worse.exe");
  CVirusScanDlg window(virus::kOptionTypeFilter, &tree, [&](virus::VirusScanSink& windowSink) {
    held.PassTo(windowSink);
    return std::make_unique<virus::CVirusScanSession>(machine.installDir(), virus::kOptionTypeFilter, held);
  });
  ReleaseAtEnd release(held);
  Open(window);
  ASSERT_TRUE(WaitFor([&] { return ScanOver(window); }));
  ASSERT_EQ(window.Results().rowCount(), 3);

  // The user clears one check box in the list with a click on it.
  auto* list = window.Control<QTreeView>(virus::IDC_VIRUS_RESULTS);
  ASSERT_TRUE(list);
  const QModelIndex keep = list->model()->index(RowOf(window, "keep.exe"), VirusResultModel::kCheckColumn);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(keep).center());
  ASSERT_EQ(keep.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);

  Press(window, virus::IDC_VIRUS_STOP_TREAT);
  ASSERT_TRUE(WaitFor([&] {
    return Cell(window, RowOf(window, "worse.exe"), VirusResultModel::kFolderColumn) ==
           common::ResourceQText(virus::IDS_VIRUS_TREATING);
  }));
  EXPECT_EQ(window.State(), virus::kScanTreating);
  SavePicture(window, "scan-window-treating");
  Press(window, virus::IDC_CLOSE);
  Press(window, virus::IDC_VIRUS_STOP_TREAT);  // a second treatment is refused
  ASSERT_TRUE(WaitFor([&] { return BoxTexts().size() == 3; }));
  EXPECT_EQ(BoxTexts(),
            (std::vector<int>{virus::IDS_VIRUS_SCAN_DONE, virus::IDS_VIRUS_CLOSE_REFUSED, virus::IDS_VIRUS_BUSY}));
  EXPECT_TRUE(window.isVisible());

  held.Release();
  ASSERT_TRUE(WaitFor([&] { return !window.IsBusy() && BoxTexts().size() == 4; }));
  EXPECT_EQ(BoxTexts().back(), virus::IDS_VIRUS_TREAT_DONE);
  const QString treated = common::ResourceQText(virus::IDS_VIRUS_TREATED);
  EXPECT_EQ(Rows(window),
            (std::vector<std::string>{"bad.exe|Win32.Teskar.Body|C:\\scan|0 KB|" + treated.toStdString(),
                                      "keep.exe|Win32.Teskar.Body|C:\\scan|0 KB|",
                                      "worse.exe|Win32.Teskar.Body|C:\\scan|0 KB|" + treated.toStdString()}));
  EXPECT_TRUE(platform::fileExists("C:\\scan\\keep.exe"));
  EXPECT_FALSE(platform::fileExists("C:\\scan\\bad.exe"));
  EXPECT_FALSE(platform::fileExists("C:\\scan\\worse.exe"));
  SavePicture(window, "scan-window-treated");
  Press(window, virus::IDC_CLOSE);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(ScanWindowTest, TheDatabaseWrittenBackHoldsTheTreatedFiles) {
  Infected("C:\\scan\\bad.exe");
  Choose({"C:\\scan"});
  {
    CVirusScanDlg window(virus::kOptionTypeFilter, &tree, machine.installDir());
    Open(window);
    ASSERT_TRUE(WaitFor([&] { return ScanOver(window); }));
    Press(window, virus::IDC_VIRUS_STOP_TREAT);
    ASSERT_TRUE(WaitFor([&] { return !window.IsBusy() && BoxTexts().size() == 2; }));
  }
  const std::vector<std::string> rows =
      machine.HistoryRows("SELECT history_idx, virus_name, old_path FROM deleted_file;");
  EXPECT_EQ(rows, std::vector<std::string>{"1|Win32.Teskar.Body|C:\\scan\\bad.exe"});
}

TEST_F(ScanWindowTest, WhileTheEngineLoadsItRefusesToCloseAndCancelStopsTheScanAtOnce) {
  Infected("C:\\scan\\bad.exe");
  Choose({"C:\\scan"});
  {
    CVirusScanDlg window(virus::kOptionTypeFilter, &tree, machine.installDir());
    Open(window);
    // Loading: the engine's report of it cannot have arrived, the window thread is still here.
    Press(window, virus::IDC_CLOSE);
    window.reject();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.State(), virus::kScanStopRequested);
    ASSERT_TRUE(WaitFor([&] { return ScanOver(window); }));
    EXPECT_TRUE(window.LastScan()->stopped);
    EXPECT_EQ(window.Results().rowCount(), 0);
    EXPECT_EQ(BoxTexts(), (std::vector<int>{virus::IDS_VIRUS_CLOSE_REFUSED, virus::IDS_VIRUS_SCAN_DONE}));
  }
  EXPECT_EQ(ScanHistory(), std::vector<std::string>{"2|2"});
}

TEST_F(ScanWindowTest, WithoutAHistoryDatabaseNothingIsScannedAndTheWindowStaysIdle) {
  std::filesystem::remove(machine.host(machine.historyPath()));
  machine.WriteFile(machine.historyPath(), "not a protected database at all");
  Infected("C:\\scan\\bad.exe");
  Choose({"C:\\scan"});
  CVirusScanDlg window(virus::kOptionTypeFilter, &tree, machine.installDir());
  Open(window);
  ASSERT_TRUE(WaitFor([&] { return !window.IsBusy(); }));
  EXPECT_EQ(window.LastScan(), nullptr);
  // Treating nothing says so.
  Press(window, virus::IDC_VIRUS_STOP_TREAT);
  ASSERT_TRUE(WaitFor([&] { return !boxes.Boxes().empty(); }));
  EXPECT_EQ(BoxTexts(), std::vector<int>{virus::IDS_VIRUS_NOTHING_TO_TREAT});
  EXPECT_EQ(testsupport::readFile(machine.host(machine.historyPath())), "not a protected database at all");
}

}  // namespace
}  // namespace virus_tests
