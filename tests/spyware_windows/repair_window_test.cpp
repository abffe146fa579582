// The spyware window: a scan on the machine, the import of a scheduled run's results, the removal
// with its confirmation, and the reports a scripted session gives (database errors, a stop, a
// close while busy).
#include <gmock/gmock.h>

#include <QLabel>
#include <QSignalSpy>

#include "common/skin/CGradientProgressCtrl.h"
#include "tests/spyware_windows/window_fixture.h"
#include "tunedesk/spyware/spyware_ids.h"
#include "tunedesk/spyware/ui/CSpywareRepairDlg.h"

namespace spyware_tests {
namespace {

using spyware::CSpywareRepairDlg;
using spyware::RepairMode;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture for windows that run on the real spyware machine. SetUpMachine builds a machine where
// the scan finds three traces across two programs.
class RepairWindow : public SpywareWindowTest {
 protected:
  // Two programs on the machine, a third not.
  void SetUpMachine() {
    machine.WriteFile("C:\\windows\\kwsvc.exe", "k");
    machine.WriteFile("C:\\Program Files\\Spy\\spy.exe", "s");
    machine.WriteFile("C:\\Program Files\\Spy\\data\\log.txt", "l");
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\KeyWatch", "Mode", "stealth"), 0);
    // Three programs in the database. KeyWatch's file and registry value exist, as does Spy Bar's
    // folder, but Absent's file does not, so only two groups should appear.
    machine.WriteSpywareDatabase(
        1, {{1, "키로거", "KeyWatch"}, {2, "adware", "Spy Bar"}, {3, "adware", "Absent"}},
        {{1, "1", {}, "kwsvc.exe"}, {2, {}, "Program Files/Spy", {}}, {3, "1", {}, "absent.exe"}},
        {{1, "HKEY_CURRENT_USER", "Software\\KeyWatch", "Mode", "stealth"}});
  }

  // The text of the label with the given control id.
  static QString Label(const CSpywareRepairDlg& window, int id) { return window.Control<QLabel>(id)->text(); }
  // The progress bar's current position, found by its object name.
  static int Progress(const CSpywareRepairDlg& window) {
    return window.findChild<common::CGradientProgressCtrl*>(common::kProgressControlName)->GetPos();
  }
};

// A scan on the machine: rows start checked, and the Stop button gives way to Remove once
// detection ends.
TEST_F(RepairWindow, AScanListsTheFoundProgramsCheckedAndOffersTheirRemoval) {
  SetUpMachine();
  CSpywareRepairDlg window(RepairMode::Scan, machine.installDir());
  QSignalSpy finished(&window, &CSpywareRepairDlg::detectionFinished);
  window.show();
  // While detection runs, Stop is shown and Remove is hidden.
  EXPECT_TRUE(Shown(window, spyware::IDC_SPYWARE_STOP));
  EXPECT_FALSE(Shown(window, spyware::IDC_SPYWARE_REMOVE));
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));

  // The registry trace is shown with its key upper-cased and its value as {name=data}. Absent has
  // no row.
  EXPECT_THAT(TreeRows(*window.Tree()), ElementsAre("[x] KeyWatch", "  [x] C:/windows/kwsvc.exe",
                                                    "  [x] HKEY_CURRENT_USER\\SOFTWARE\\KEYWATCH\\{Mode=stealth}",
                                                    "[x] Spy Bar", "  [x] C:/Program Files/Spy"));
  // The count is of traces, not programs: KeyWatch's file and value plus Spy Bar's folder make 3.
  EXPECT_THAT(BoxTexts(), ElementsAre(CountText(3, spyware::IDS_SPYWARE_FOUND)));
  // The summary box uses the information icon.
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_ICONINFORMATION);
  EXPECT_FALSE(Shown(window, spyware::IDC_SPYWARE_STOP));
  EXPECT_TRUE(Shown(window, spyware::IDC_SPYWARE_REMOVE));
  // When detection is done, the program label is cleared and the progress bar goes back to 0.
  EXPECT_EQ(Label(window, spyware::IDC_SPYWARE_PROGRAM), "");
  EXPECT_EQ(Progress(window), 0);
  SavePicture(window, "spyware_window_scanned");
}

// Import mode reads the results file that a scheduled run left, instead of scanning the machine.
TEST_F(RepairWindow, TheResultsOfAScheduledRunAreImported) {
  machine.WriteFile("C:\\spy\\a.exe", "a");
  // The file is written at the path ScheduleResultPath gives for this InstallDir. It lists one
  // program, with one file trace and one registry trace.
  machine.WriteFile(spyware::ScheduleResultPath(machine.installDir()),
                    "7;adware;Imported Bar;high;C:/spy-a.exe-;4-SOFTWARE\\IMPORTED-Home-http://x-;\r\n");
  CSpywareRepairDlg window(RepairMode::Import, machine.installDir());
  QSignalSpy finished(&window, &CSpywareRepairDlg::detectionFinished);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
  EXPECT_THAT(TreeRows(*window.Tree()), ElementsAre("[x] Imported Bar", "  [x] C:/spy/a.exe",
                                                    "  [x] HKEY_CURRENT_USER\\SOFTWARE\\IMPORTED\\{Home=http://x}"));
  // The imported result has two traces, the file and the registry value, so the count is 2.
  EXPECT_THAT(BoxTexts(), ElementsAre(CountText(2, spyware::IDS_SPYWARE_FOUND)));
}

// Removal runs only after the confirmation box, and only on checked rows. A second removal skips
// rows already taken away.
TEST_F(RepairWindow, TheCheckedTracesAreRemovedOnceConfirmed) {
  SetUpMachine();
  CSpywareRepairDlg window(RepairMode::Scan, machine.installDir());
  QSignalSpy scanned(&window, &CSpywareRepairDlg::detectionFinished);
  QSignalSpy removed(&window, &CSpywareRepairDlg::removalFinished);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return scanned.count() == 1; }));
  // The registry trace is kept: unchecked.
  window.Tree()->topLevelItem(0)->child(1)->setCheckState(0, Qt::Unchecked);

  // The confirmation box answers Cancel: the window asks but starts nothing, so the file is still
  // there.
  boxes.QueueAnswer(common::IDCANCEL);
  Press(window, spyware::IDC_SPYWARE_REMOVE);
  EXPECT_EQ(boxes.Boxes().back().textId, spyware::IDS_SPYWARE_CONFIRM_REMOVE);
  EXPECT_EQ(boxes.Boxes().back().style, common::MB_OKCANCEL | common::MB_ICONINFORMATION);
  EXPECT_FALSE(window.Busy());
  EXPECT_TRUE(machine.Exists("C:\\windows\\kwsvc.exe"));

  // This time it answers OK, so the removal starts.
  boxes.QueueAnswer(common::IDOK);
  Press(window, spyware::IDC_SPYWARE_REMOVE);
  ASSERT_TRUE(WaitFor([&] { return removed.count() == 1; }));
  // Two traces are removed, kwsvc.exe and the Spy folder. The unchecked registry value is kept.
  EXPECT_EQ(BoxTexts().back(), CountText(2, spyware::IDS_SPYWARE_REMOVED));
  EXPECT_FALSE(machine.Exists("C:\\windows\\kwsvc.exe"));
  EXPECT_FALSE(machine.Exists("C:\\Program Files\\Spy"));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\KeyWatch", "Mode"), "stealth");
  // Removed rows have nothing left to do; the kept one is still to remove.
  const QTreeWidgetItem* keyWatch = window.Tree()->topLevelItem(0);
  // A removed row is disabled and no longer pending in Hits(). The kept row stays enabled and
  // pending.
  EXPECT_FALSE(keyWatch->child(0)->flags() & Qt::ItemIsEnabled);
  EXPECT_TRUE(keyWatch->child(1)->flags() & Qt::ItemIsEnabled);
  EXPECT_FALSE(window.Hits().Groups()[0].rows[0].pending);
  EXPECT_TRUE(window.Hits().Groups()[0].rows[1].pending);
  // Each removal run adds backup rows: 2 after this run, 3 after the next.
  EXPECT_EQ(machine.BackupCount("spyware_backup"), 2);
  SavePicture(window, "spyware_window_removed");

  // A second removal passes over what the first took away.
  window.Tree()->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked);
  boxes.QueueAnswer(common::IDOK);
  Press(window, spyware::IDC_SPYWARE_REMOVE);
  ASSERT_TRUE(WaitFor([&] { return removed.count() == 2; }));
  EXPECT_EQ(BoxTexts().back(), CountText(1, spyware::IDS_SPYWARE_REMOVED));
  // The registry value is now gone.
  EXPECT_FALSE(ReadValue(platform::HKEY_CURRENT_USER, "Software\\KeyWatch", "Mode"));
  EXPECT_EQ(machine.BackupCount("spyware_backup"), 3);
}

// Nothing found: the summary says 0, and Remove shows the nothing-to-remove box without starting
// work.
TEST_F(RepairWindow, NothingFoundLeavesNothingToRemove) {
  machine.WriteSpywareDatabase(1, {{1, "adware", "Absent"}}, {{1, "1", {}, "absent.exe"}});
  CSpywareRepairDlg window(RepairMode::Scan, machine.installDir());
  QSignalSpy finished(&window, &CSpywareRepairDlg::detectionFinished);
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
  EXPECT_THAT(BoxTexts(), ElementsAre(CountText(0, spyware::IDS_SPYWARE_FOUND)));
  Press(window, spyware::IDC_SPYWARE_REMOVE);
  EXPECT_EQ(boxes.Boxes().back().textId, spyware::IDS_SPYWARE_NOTHING_TO_REMOVE);
  EXPECT_FALSE(window.Busy());
}

// Fixture for a window driven by ScriptedRepairSession: the test sends the detection and removal
// reports itself through the sinks the window passed in.
class ScriptedRepairWindow : public SpywareWindowTest {
 protected:
  // Builds the window and waits for its Start call. The check expects starts == 1, so each test
  // opens one window.
  std::unique_ptr<CSpywareRepairDlg> Open(RepairMode mode = RepairMode::Scan) {
    auto window = std::make_unique<CSpywareRepairDlg>(mode, std::make_unique<ScriptedRepairSession>(calls));
    EXPECT_TRUE(WaitFor([&] { return calls.starts == 1; }));
    return window;
  }
  // A found adware result with one file trace. The path is split at its last '/': "C:/a/one.exe"
  // gives folder "C:/a" and file "one.exe".
  static spyware::ProgramResult Found(const std::string& name, const std::string& path) {
    spyware::ProgramResult result;
    result.found = true;
    result.name = name;
    result.type = "adware";
    const size_t cut = path.rfind('/');
    result.files.push_back({path.substr(0, cut), path.substr(cut + 1)});
    return result;
  }

  ScriptedRepairSession::Calls calls;
};

TEST_F(ScriptedRepairWindow, ResultsOfOneNameShareAGroupAndTheProgressFollowsTheTotal) {
  auto window = Open();
  // Before any report arrives, the program label shows the loading text.
  EXPECT_EQ(window->Control<QLabel>(spyware::IDC_SPYWARE_PROGRAM)->text(),
            common::ResourceQText(spyware::IDS_SPYWARE_LOADING));
  calls.detection->RowAdded(0, Found("Twin", "C:/a/one.exe"));
  // The counters are passed as three numbers. The progress bar follows the first two: after {3, 4,
  // 2}, 3 of 4 gives 75.
  calls.detection->CountersChanged({1, 4, 1});
  spyware::ProgramResult absent;
  absent.name = "Absent";
  absent.type = "spyware";
  // A result that is not found adds no row and no group.
  calls.detection->RowAdded(1, absent);
  calls.detection->CountersChanged({2, 4, 1});
  // A second result named Twin joins the existing Twin group instead of opening a new one.
  calls.detection->RowAdded(2, Found("Twin", "C:/b/two.exe"));
  calls.detection->CountersChanged({3, 4, 2});
  QCoreApplication::processEvents();
  EXPECT_THAT(TreeRows(*window->Tree()), ElementsAre("[x] Twin", "  [x] C:/a/one.exe", "  [x] C:/b/two.exe"));
  EXPECT_EQ(window->findChild<common::CGradientProgressCtrl*>(common::kProgressControlName)->GetPos(), 75);
  // The program label shows the name of the latest row added.
  EXPECT_EQ(window->Control<QLabel>(spyware::IDC_SPYWARE_PROGRAM)->text(), "Twin");

  // A group's check box sets its traces'.
  window->Tree()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  // Unchecking the group unchecks each of its rows.
  EXPECT_THAT(TreeRows(*window->Tree()), ElementsAre("[ ] Twin", "  [ ] C:/a/one.exe", "  [ ] C:/b/two.exe"));
}

// Two database errors arrive. The window stops the session and shows a single error box.
TEST_F(ScriptedRepairWindow, ADatabaseErrorStopsTheRunAndIsToldOnce) {
  auto window = Open();
  calls.detection->DatabaseError("file is encrypted or is not a database");
  calls.detection->DatabaseError("again");
  QCoreApplication::processEvents();
  EXPECT_GE(calls.stops, 1);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, spyware::IDS_SPYWARE_ERROR);
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_ICONINFORMATION);
}

TEST_F(ScriptedRepairWindow, AStoppedRunShowsNoSummaryButOffersTheRemoval) {
  auto window = Open();
  calls.detection->RowAdded(0, Found("Spy", "C:/spy/x.exe"));
  // Pressing Stop calls the session's Stop once. The run that ends as stopped shows no summary
  // box, but Remove is offered for what was found.
  Press(*window, spyware::IDC_SPYWARE_STOP);
  EXPECT_EQ(calls.stops, 1);
  spyware::DetectionSummary stopped;
  stopped.stopped = true;
  calls.detection->Finished(stopped);
  QCoreApplication::processEvents();
  EXPECT_THAT(boxes.Boxes(), IsEmpty());
  EXPECT_TRUE(Shown(*window, spyware::IDC_SPYWARE_REMOVE));
  EXPECT_FALSE(Shown(*window, spyware::IDC_SPYWARE_STOP));
}

// A close while detection runs stops the work, and the window stays open until the run reports its
// end.
TEST_F(ScriptedRepairWindow, AClosedBusyWindowStopsItsWorkAndClosesAfterIt) {
  auto window = Open();
  window->show();
  // reject() on a busy window asks the session to stop instead of closing at once.
  window->reject();
  EXPECT_EQ(calls.stops, 1);
  EXPECT_TRUE(window->isVisible());
  spyware::DetectionSummary stopped;
  stopped.stopped = true;
  calls.detection->Finished(stopped);
  QCoreApplication::processEvents();
  // Once the stopped run has finished, the delayed close takes place, with no box.
  EXPECT_FALSE(window->isVisible());
  EXPECT_THAT(boxes.Boxes(), IsEmpty());
}

// The removal gets a copy of the tree with each row's check state, and the window shows its
// progress as it goes.
TEST_F(ScriptedRepairWindow, TheRemovalGetsTheTreeAsCheckedAndShowsWhatItDoes) {
  auto window = Open();
  calls.detection->RowAdded(0, Found("Spy", "C:/spy/x.exe"));
  calls.detection->RowAdded(1, Found("Spy", "C:/spy/y.exe"));
  calls.detection->Finished({});
  QCoreApplication::processEvents();
  // Only the first Spy row is unchecked; the second stays checked.
  window->Tree()->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
  Press(*window, spyware::IDC_SPYWARE_REMOVE);
  ASSERT_EQ(calls.removals, 1);
  // The tree given to StartRemoval reflects the checks: row 0 unchecked, row 1 checked.
  EXPECT_FALSE(calls.removalTree.Groups()[0].rows[0].checked);
  EXPECT_TRUE(calls.removalTree.Groups()[0].rows[1].checked);
  EXPECT_TRUE(window->Busy());
  // A second press while busy starts no second removal.
  Press(*window, spyware::IDC_SPYWARE_REMOVE);  // one removal at a time
  EXPECT_EQ(calls.removals, 1);

  // Working sets the type label; counters {1, 2, 0} put the progress bar at 50.
  calls.removal->Working("Spy", "adware");
  calls.removal->CountersChanged({1, 2, 0});
  QCoreApplication::processEvents();
  EXPECT_EQ(window->Control<QLabel>(spyware::IDC_SPYWARE_TYPE)->text(), "adware");
  EXPECT_EQ(window->findChild<common::CGradientProgressCtrl*>(common::kProgressControlName)->GetPos(), 50);
  calls.removal->RowChanged(0, {{0, 1}, true});  // not removed: it stays checked and to do
  spyware::RemovalSummary summary;
  summary.handled = 1;
  // The summary has handled = 1, yet the box counts 0 removed, since the only row reported back
  // stayed to do.
  calls.removal->Finished(summary);
  QCoreApplication::processEvents();
  EXPECT_EQ(BoxTexts().back(), CountText(0, spyware::IDS_SPYWARE_REMOVED));
  // The row that was not removed stays checked and enabled, and the window is no longer busy.
  EXPECT_EQ(window->Tree()->topLevelItem(0)->child(1)->checkState(0), Qt::Checked);
  EXPECT_TRUE(window->Tree()->topLevelItem(0)->child(1)->flags() & Qt::ItemIsEnabled);
  EXPECT_FALSE(window->Busy());
}

}  // namespace
}  // namespace spyware_tests
