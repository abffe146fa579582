// The backup history window: the groups newest first, the select-all toggle, the restore of the
// checked groups on the machine, and a database error told in its own words.
#include <gmock/gmock.h>

#include <QSignalSpy>

#include "common/skin/CBackGrdButton.h"
#include "tests/spyware_windows/window_fixture.h"
#include "tunedesk/spyware/spyware_ids.h"
#include "tunedesk/spyware/ui/CSpywareHistoryDlg.h"

namespace spyware_tests {
namespace {

using spyware::CSpywareHistoryDlg;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs a real removal through RemoveCheckedHits, so each call leaves backup rows in the machine's
// database that the history window loads later. Face reads the select-all button's bitmap id,
// which shows what the next press of that button will do.
class HistoryWindow : public SpywareWindowTest {
 protected:
  // A removal as the spyware window runs it.
  void Remove(const std::string& program, std::vector<spyware::FileHit> files,
              std::vector<spyware::RegistryHit> registry = {}) {
    // The result is marked found; a result that is not found adds nothing to the tree, so nothing
    // would be removed or backed up.
    spyware::ProgramResult result;
    result.found = true;
    result.name = program;
    result.files = std::move(files);
    result.registry = std::move(registry);
    spyware::HitTree tree;
    tree.Add(result);
    // The removal's reports are not checked here; only the backups it leaves and the traces it
    // takes off the machine matter.
    spyware::RemovalSink ignored;
    spyware::RemoveCheckedHits(tree, machine.installDir(), {}, ignored);
  }
  static int Face(const CSpywareHistoryDlg& window) {
    return window.Control<common::CBackGrdButton>(spyware::IDC_HISTORY_SELECT_ALL)->BitmapId();
  }
};

// Two removals with times forced apart, so the tree's order is fixed: New Spy (June) comes before
// Old Spy (May).
TEST_F(HistoryWindow, TheCheckedGroupsComeBackAndLeaveTheTree) {
  machine.WriteFile("C:\\spy\\old.exe", "old");
  machine.WriteFile("C:\\spy\\new\\new.exe", "new");
  // RegWriteString returns 0 on success.
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\NewSpy", "v", "x"), 0);
  Remove("Old Spy", {{"C:/spy", "old.exe"}});
  // New Spy loses a whole folder and a registry key, so its group gets three rows: the folder, the
  // file that was in it, and the key.
  Remove("New Spy", {{"C:/spy/new", ""}}, {{spyware::kRootCurrentUser, "SOFTWARE\\NEWSPY", "", ""}});
  // The times are overwritten after the removals, so the order does not depend on how fast the
  // removals ran.
  machine.ChangeBackups(
      "UPDATE spyware_backup SET time = '2024-05-01 09:00:00' WHERE spyware_name = 'Old Spy';"
      "UPDATE spyware_backup SET time = '2024-06-01 09:00:00' WHERE spyware_name = 'New Spy';");

  CSpywareHistoryDlg window(machine.installDir());
  // The spies are connected before show(), so a load that finishes at once is still counted.
  QSignalSpy loaded(&window, &CSpywareHistoryDlg::loadFinished);
  QSignalSpy restored(&window, &CSpywareHistoryDlg::restoreFinished);
  window.show();
  // Loading runs asynchronously; WaitFor polls until loadFinished has fired exactly once.
  ASSERT_TRUE(WaitFor([&] { return loaded.count() == 1; }));
  EXPECT_THAT(TreeRows(*window.Tree()),
              ElementsAre("[ ] 2024-06-01 09:00:00   New Spy", "  [ ] C:/spy/new", "  [ ] C:/spy/new/new.exe",
                          "  [ ] HKEY_CURRENT_USER\\SOFTWARE\\NEWSPY", "[ ] 2024-05-01 09:00:00   Old Spy",
                          "  [ ] C:/spy/old.exe"));
  SavePicture(window, "spyware_history_loaded");

  // The toggle checks everything, then clears everything, its face saying what the next press does.
  EXPECT_EQ(Face(window), spyware::kCheckAllFaceId);
  // The first press checks every row and turns the face to clear-all; the second press clears
  // every row and turns it back.
  Press(window, spyware::IDC_HISTORY_SELECT_ALL);
  EXPECT_EQ(Face(window), spyware::kClearAllFaceId);
  EXPECT_EQ(TreeRows(*window.Tree())[2], "  [x] C:/spy/new/new.exe");
  Press(window, spyware::IDC_HISTORY_SELECT_ALL);
  EXPECT_EQ(Face(window), spyware::kCheckAllFaceId);
  EXPECT_EQ(TreeRows(*window.Tree())[0], "[ ] 2024-06-01 09:00:00   New Spy");

  // An item checked without its group restores nothing.
  window.Tree()->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
  Press(window, spyware::IDC_HISTORY_RESTORE);
  EXPECT_FALSE(window.Busy());
  EXPECT_FALSE(machine.Exists("C:\\spy\\old.exe"));

  // Checking New Spy's group is what selects it for the restore.
  window.Tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
  Press(window, spyware::IDC_HISTORY_RESTORE);
  ASSERT_TRUE(WaitFor([&] { return restored.count() == 1; }));
  // The restored group leaves the tree. Old Spy stays, and its file row is still checked from the
  // earlier step.
  EXPECT_THAT(TreeRows(*window.Tree()), ElementsAre("[ ] 2024-05-01 09:00:00   Old Spy", "  [x] C:/spy/old.exe"));
  // The folder, its file and the registry value are all back as they were before the removal.
  EXPECT_EQ(machine.ReadFile("C:\\spy\\new\\new.exe"), "new");
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, "Software\\NewSpy", "v"), "x");
  EXPECT_FALSE(machine.Exists("C:\\spy\\old.exe"));
  // A restore that succeeds shows no box.
  EXPECT_THAT(boxes.Boxes(), IsEmpty());
  // Only Old Spy's backup remains.
  EXPECT_EQ(machine.BackupCount("spyware_backup"), 1);
}

TEST_F(HistoryWindow, AnItemThatCannotComeBackKeepsItsGroupInTheTree) {
  machine.WriteFile("C:\\spy\\one", "1");
  machine.WriteFile("C:\\spy\\two", "2");
  Remove("Pair", {{"C:/spy", "one"}, {"C:/spy", "two"}});
  // The stored backup copy of "two" is found through its cur_path row and overwritten; the test
  // expects that item not to come back.
  machine.WriteFile(machine.BackupRows("SELECT cur_path FROM spyware_file WHERE old_path = 'C:/spy/two';").at(0),
                    "damaged");

  CSpywareHistoryDlg window(machine.installDir());
  QSignalSpy loaded(&window, &CSpywareHistoryDlg::loadFinished);
  QSignalSpy restored(&window, &CSpywareHistoryDlg::restoreFinished);
  ASSERT_TRUE(WaitFor([&] { return loaded.count() == 1; }));
  Press(window, spyware::IDC_HISTORY_SELECT_ALL);
  Press(window, spyware::IDC_HISTORY_RESTORE);
  ASSERT_TRUE(WaitFor([&] { return restored.count() == 1; }));
  // Only the item that failed stays under its group. The window's Groups() model agrees with the
  // tree, with one item.
  ASSERT_EQ(window.Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(window.Tree()->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(window.Tree()->topLevelItem(0)->child(0)->text(0), "C:/spy/two");
  EXPECT_EQ(window.Groups()[0].items.size(), 1u);
}

class ScriptedHistoryWindow : public SpywareWindowTest {
 protected:
  // Records the scripted session's calls and the sinks it was given, so the test can report loads
  // and restores itself.
  ScriptedHistorySession::Calls calls;
};

TEST_F(ScriptedHistoryWindow, ADatabaseErrorOfTheRestoreIsToldInItsOwnWords) {
  // The window starts its load from the constructor: the wait needs no show().
  CSpywareHistoryDlg window(std::make_unique<ScriptedHistorySession>(calls));
  ASSERT_TRUE(WaitFor([&] { return calls.loads == 1; }));
  spyware::HistoryGroup group;
  group.title = "2024-01-01 00:00:00   Spy";
  group.idxs = {1};
  // A hand-built group with one file item, delivered through the load sink the window passed to
  // StartLoad.
  group.items.push_back({spyware::HistoryItem::Kind::File, 1, 1, "C:/spy/x"});
  calls.load->Finished({group});
  // Events are processed before the tree is read, so the delivered group is on screen when the
  // test checks it.
  QCoreApplication::processEvents();
  window.Tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
  Press(window, spyware::IDC_HISTORY_RESTORE);
  ASSERT_EQ(calls.restores, 1);
  // The group passed to the session carries the group's check state.
  EXPECT_TRUE(calls.restored[0].checked);

  // A close asked for meanwhile waits for the restore.
  window.show();
  // A close while the restore runs only asks the session to stop. The window stays open until the
  // restore reports its end.
  window.reject();
  EXPECT_EQ(calls.stops, 1);
  EXPECT_TRUE(window.isVisible());
  spyware::RestoreSummary summary;
  summary.databaseError = "SQLITE_FULL[13]: database or disk is full";
  // The restore ends with a database error. The window then closes, and because the user asked to
  // close, no box is shown.
  calls.restore->Finished(summary);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
  EXPECT_THAT(boxes.Boxes(), IsEmpty());  // the user asked to close: no box after that

  // A second window reuses the same Calls, so loads reaches 2 and calls.load now points at this
  // window's sink.
  CSpywareHistoryDlg second(std::make_unique<ScriptedHistorySession>(calls));
  ASSERT_TRUE(WaitFor([&] { return calls.loads == 2; }));
  calls.load->Finished({group});
  QCoreApplication::processEvents();
  second.Tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
  Press(second, spyware::IDC_HISTORY_RESTORE);
  calls.restore->Finished(summary);
  QCoreApplication::processEvents();
  // The error text is shown exactly as the session gave it, with only an OK button. The failed
  // group stays in the tree.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, summary.databaseError);
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK);
  EXPECT_EQ(second.Tree()->topLevelItemCount(), 1);
}

}  // namespace
}  // namespace spyware_tests
