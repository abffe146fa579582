// The three cleaner windows over their real engines on a temporary prefix: the scan that starts
// by itself, the confirmation with its totals, a declined confirmation, the repair refused without
// the registry backup, the recycle-bin setting, the close refused while busy, the stop.
#include <atomic>
#include <thread>

#include <QCheckBox>

#include "common/registry/well_known_keys.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "platform/shell.h"
#include "platform/shell_folders.h"
#include "tests/cleaning_windows/window_fixture.h"
#include "tunedesk/cleaning/ui/CHDDCleanDlg.h"
#include "tunedesk/cleaning/ui/CHisCleanDlg.h"
#include "tunedesk/cleaning/ui/CRegCleanDlg.h"
#include "tunedesk/cleaning/ui/cleaner_lists.h"

namespace cleaning_tests {
namespace {

using namespace cleaning;

// Looks up a resource string by its id, so labels and box texts are checked against the same text
// the windows use rather than against copies.
std::string Text(int id) { return common::ResourceText(id); }

// Each registry test gets its own CleaningMachine; Key places an entry below kHistoryKey, as the
// tool tests do.
class RegistryWindowTest : public CleanerWindowTest {
 protected:
  std::string Key(const std::string& below) const { return kHistoryKey + "\\" + below; }
  CleaningMachine machine;
};

// The scan starts when the window is shown, so the window is busy at once and the test only waits
// for it to become idle. After the repair, the first count drops from 4 to 3 (the rows still
// listed) and the second count reads 2: three rows less the unticked doc row.
TEST_F(RegistryWindowTest, ScansByItselfAndRepairsTheTickedEntriesAfterTheConfirmation) {
  machine.InstallRegistryEditor();
  machine.WriteText(Key("txt"), "a", "C:\\gone\\a.txt");
  machine.WriteText(Key("txt"), "b", "C:\\gone\\b.txt");
  machine.WriteText(Key("doc"), "a", "C:\\gone\\kept.doc");
  RegistryCleaner engine(machine.installDir());
  CRegCleanDlg window(engine);
  window.show();
  EXPECT_FALSE(window.IsIdle());
  ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
  EXPECT_EQ(window.Entries().Rows().size(), 3u);
  EXPECT_EQ(Label(window, IDC_CLEAN_STATUS), Text(IDS_REG_DONE));
  EXPECT_EQ(Label(window, IDC_CLEAN_FIRST_COUNT), "4");  // two subkeys, two each
  EXPECT_EQ(Label(window, IDC_CLEAN_SECOND_COUNT), "3");
  EXPECT_TRUE(Shown(window, IDC_CLEAN_RUN));
  EXPECT_FALSE(Shown(window, IDC_CLEAN_STOP));
  SavePicture(window, "registry_cleaner_scanned");

  // The doc row is unticked by the user; the confirmation names how many are left.
  RegistryEntryModel& entries = window.Entries();
  // The untick goes through the model's setData with CheckStateRole, as a click on the box would.
  // The assert below confirms that row 0 is the doc entry, so only txt's a and b stay ticked.
  entries.setData(entries.index(0, RegistryEntryModel::kCheckColumn), Qt::Unchecked, Qt::CheckStateRole);
  ASSERT_EQ(window.Entries().Rows()[0].keyPath, Key("doc"));
  bool finished = false;
  QObject::connect(&window, &CleanerWindow::runFinished, [&] { finished = true; });
  // No answer is queued here, and the repair goes ahead, as the checks after the wait show.
  Press(window, IDC_CLEAN_RUN);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, Text(IDS_REG_CONFIRM_REPAIR) + "\n\n" + "선택한 항목: 2개");
  // The low four bits of the style hold the button set, which must be OK/Cancel.
  EXPECT_EQ(boxes.Boxes()[0].style & 0xF, unsigned(common::MB_OKCANCEL));
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  EXPECT_FALSE(machine.KeyExists(Key("txt")));
  EXPECT_TRUE(machine.KeyExists(Key("doc")));
  EXPECT_EQ(Label(window, IDC_CLEAN_STATUS), Text(IDS_REG_DONE));
  EXPECT_EQ(Label(window, IDC_CLEAN_FIRST_COUNT), "3");   // the rows of the list
  EXPECT_EQ(Label(window, IDC_CLEAN_SECOND_COUNT), "2");  // the entries repaired
  // The backup index gains one line for each entry repaired, so 2 here.
  EXPECT_EQ(CrLfLines(machine.host(engine.IndexPath())).size(), 2u);
  SavePicture(window, "registry_cleaner_repaired");
  // Once the window is idle, reject closes it without any refusal.
  window.reject();
  EXPECT_FALSE(window.isVisible());
}

// Without regedit.exe, the scan ends on IDS_REG_NO_BACKUP, and pressing run only repeats that box.
// With the editor installed but the confirmation declined, the status becomes stopped and no index
// file is written.
TEST_F(RegistryWindowTest, ADeclinedRepairAndAMissingBackupRemoveNothing) {
  machine.WriteText(Key("txt"), "a", "C:\\gone\\a.txt");  // no regedit.exe: no backup
  RegistryCleaner engine(machine.installDir());
  CRegCleanDlg window(engine);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
  EXPECT_EQ(Label(window, IDC_CLEAN_STATUS), Text(IDS_REG_NO_BACKUP));
  ASSERT_EQ(window.Entries().Rows().size(), 1u);
  Press(window, IDC_CLEAN_RUN);
  EXPECT_EQ(BoxTexts(), (std::vector<int>{IDS_REG_NO_BACKUP}));  // no confirmation is asked
  EXPECT_TRUE(window.IsIdle());
  EXPECT_TRUE(machine.KeyExists(Key("txt")));
  SavePicture(window, "registry_cleaner_without_backup");

  CleaningMachine withEditor;
  withEditor.InstallRegistryEditor();
  withEditor.WriteText(Key("txt"), "a", "C:\\gone\\a.txt");
  RegistryCleaner second(withEditor.installDir());
  CRegCleanDlg declined(second);
  declined.show();
  ASSERT_TRUE(WaitFor([&] { return declined.IsIdle(); }));
  // The answer is queued before the press because the box is shown during the press itself.
  boxes.QueueAnswer(common::IDCANCEL);
  Press(declined, IDC_CLEAN_RUN);
  EXPECT_TRUE(declined.IsIdle());
  EXPECT_EQ(Label(declined, IDC_CLEAN_STATUS), Text(IDS_REG_STOPPED));
  EXPECT_TRUE(withEditor.KeyExists(Key("txt")));
  // The missing index file shows that a declined confirmation does not even start the backup.
  EXPECT_FALSE(withEditor.Exists(second.IndexPath()));
}

// A registry cleaner whose scan waits for the test, so the window is busy for as long as needed.
class HeldRegistryCleaner : public RegistryCleaner {
 public:
  using RegistryCleaner::RegistryCleaner;
  // Reports the backing-up phase, sets started, and then polls every 5 ms until release is set or
  // a stop is requested. It then hands the sink a summary that is stopped or done, depending on
  // whether the stop came.
  void BackupAndScan(std::stop_token stop, RegistrySink& sink) override {
    sink.Phase(IDS_REG_BACKING_UP, "");
    started = true;
    while (!release && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RegistrySummary summary;
    summary.stopped = stop.stop_requested();
    summary.statusTextId = summary.stopped ? IDS_REG_STOPPED : IDS_REG_DONE;
    sink.Finished(summary);
  }
  // Both flags are atomic because the engine's worker thread and the test thread each read or
  // write them.
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
};

// While the held scan runs, both close and cancel are refused, each with its own box, and the
// window stays open. Stopping ends the held scan with a stopped summary, and after that close
// succeeds.
TEST_F(RegistryWindowTest, ABusyWindowRefusesToCloseAndStopsOnRequest) {
  HeldRegistryCleaner engine(machine.installDir());
  CRegCleanDlg window(engine);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return engine.started.load(); }));
  Press(window, common::IDC_CLOSE);
  Press(window, common::IDC_CANCEL);
  EXPECT_EQ(BoxTexts(), (std::vector<int>{IDS_CLOSE_REFUSED_RUNNING, IDS_CLOSE_REFUSED_RUNNING}));
  EXPECT_TRUE(window.isVisible());
  // The phase text comes from the worker through the sink, so the label may lag behind started and
  // has to be waited for.
  ASSERT_TRUE(WaitFor([&] { return Label(window, IDC_CLEAN_STATUS) == Text(IDS_REG_BACKING_UP); }));
  SavePicture(window, "registry_cleaner_busy");

  Press(window, IDC_CLEAN_STOP);
  ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
  EXPECT_EQ(Label(window, IDC_CLEAN_STATUS), Text(IDS_REG_STOPPED));
  Press(window, common::IDC_CLOSE);
  EXPECT_FALSE(window.isVisible());
}

// A stop pressed within kStartDelayMs of showing closes the page. Waiting twice that delay proves
// the deferred scan never starts.
TEST_F(RegistryWindowTest, AStopBeforeTheScanBeginsClosesThePage) {
  HeldRegistryCleaner engine(machine.installDir());
  CRegCleanDlg window(engine);
  window.show();
  Press(window, IDC_CLEAN_STOP);
  ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
  QTest::qWait(CleanerWindow::kStartDelayMs * 2);  // the start delay runs out: nothing starts
  EXPECT_FALSE(engine.started.load());
}

class DiskWindowTest : public CleanerWindowTest {
 protected:
  CleaningMachine machine;
};

// Error.LOG holds 8 bytes and junk.tmp holds 9, which gives the 17 Byte total. The progress bar
// stays hidden until a clean runs.
TEST_F(DiskWindowTest, ScansByItselfShowsTheTotalsAndCleansOnlyWhenConfirmed) {
  machine.WriteFile("C:\\Games\\Error.LOG", "log text");
  machine.WriteFile("C:\\windows\\temp\\junk.tmp", "temporary");
  DiskCleaner engine(machine.installDir(), MachineDiskFolders(machine.installDir()));
  CHDDCleanDlg window(engine);
  window.show();
  EXPECT_FALSE(Shown(window, IDC_DISK_PROGRESS));
  ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
  ASSERT_EQ(window.Files().Rows().size(), 2u);
  // Found, not yet deleted.
  EXPECT_EQ(Label(window, IDC_CLEAN_STATUS), Text(IDS_DISK_SCAN_DONE));
  EXPECT_EQ(Label(window, IDC_CLEAN_SECOND_COUNT), "2");
  EXPECT_EQ(Label(window, IDC_CLEAN_THIRD_COUNT), "17 Byte");
  EXPECT_TRUE(Shown(window, IDC_CLEAN_RUN));
  SavePicture(window, "disk_cleaner_scanned");

  // When the confirmation is declined, the window returns to idle with the cancelled status, and
  // both files stay.
  boxes.QueueAnswer(common::IDCANCEL);
  Press(window, IDC_CLEAN_RUN);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, Text(IDS_DISK_CONFIRM_CLEAN) + "\n\n" + "선택한 파일: 2개, 17 Byte");
  EXPECT_TRUE(window.IsIdle());
  EXPECT_EQ(Label(window, IDC_CLEAN_STATUS), Text(IDS_DISK_CANCELLED));
  EXPECT_TRUE(machine.Exists("C:\\Games\\Error.LOG"));
  EXPECT_TRUE(machine.Exists("C:\\windows\\temp\\junk.tmp"));

  bool finished = false;
  QObject::connect(&window, &CleanerWindow::runFinished, [&] { finished = true; });
  Press(window, IDC_CLEAN_RUN);
  // The progress bar is visible right after the press, before the run has finished.
  EXPECT_TRUE(Shown(window, IDC_DISK_PROGRESS));
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  EXPECT_FALSE(machine.Exists("C:\\Games\\Error.LOG"));
  EXPECT_FALSE(machine.Exists("C:\\windows\\temp\\junk.tmp"));
  EXPECT_EQ(Label(window, IDC_CLEAN_STATUS), Text(IDS_DISK_DONE));
  EXPECT_EQ(Label(window, IDC_CLEAN_FIRST_COUNT), "2");
  auto* progress = window.Control<common::CGradientProgressCtrl>(IDC_DISK_PROGRESS);
  ASSERT_TRUE(progress);
  // The position advances once per file cleaned, so it ends at 2 after two files.
  EXPECT_EQ(progress->GetPos(), 2);
  // Only Error.LOG is backed up, since the tool tests list junk.tmp as nobackup, so the index
  // holds one line.
  EXPECT_EQ(CrLfLines(machine.host(engine.IndexPath())).size(), 1u);
  SavePicture(window, "disk_cleaner_cleaned");
}

// The first window ticks the recycle box, and the setting must outlive it. The second window reads
// the box back as ticked, and its clean sends junk.tmp to the recycle bin under its original path.
TEST_F(DiskWindowTest, TheRecycleSettingIsKeptAndUsed) {
  machine.WriteFile("C:\\windows\\temp\\junk.tmp", "temporary");
  DiskCleaner engine(machine.installDir(), MachineDiskFolders(machine.installDir()));
  {
    CHDDCleanDlg window(engine);
    window.show();
    auto* recycle = window.Control<QCheckBox>(IDC_DISK_RECYCLE);
    ASSERT_TRUE(recycle);
    EXPECT_FALSE(recycle->isChecked());
    EXPECT_EQ(recycle->text().toStdString(), Text(IDS_DISK_RECYCLE_SETTING));
    recycle->setChecked(true);
    // The window is left idle before its scope ends and it is destroyed.
    ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
  }
  // Read after the first window is gone, so the value comes from the stored setting and not from
  // the window.
  EXPECT_TRUE(RecycleSettingOn());
  CHDDCleanDlg window(engine);
  window.show();
  ASSERT_TRUE(window.Control<QCheckBox>(IDC_DISK_RECYCLE)->isChecked());
  ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
  bool finished = false;
  QObject::connect(&window, &CleanerWindow::runFinished, [&] { finished = true; });
  Press(window, IDC_CLEAN_RUN);
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  std::vector<std::string> recycled;
  for (const platform::RecycledItem& item : platform::listRecycleBin()) recycled.push_back(item.originalPath);
  EXPECT_EQ(recycled, (std::vector<std::string>{"C:\\windows\\temp\\junk.tmp"}));
}

class HistoryWindowTest : public CleanerWindowTest {
 protected:
  CleaningMachine machine;
};

TEST_F(HistoryWindowTest, RunsTheTickedCategoriesAfterAConfirmationWithTheCount) {
  namespace keys = common::keys;
  // Three typed addresses plus one Run entry make the 4 items the confirmation counts.
  for (int i = 1; i <= 3; ++i) machine.WriteText(keys::kTypedUrls, "url" + std::to_string(i), "http://site.example/");
  machine.WriteText(keys::kRunMru, "a", "cmd\\1");
  const std::string cookies = *platform::getSpecialFolderPath(platform::CSIDL_COOKIES, true);
  machine.WriteFile(cookies + "\\user@site.example[1].txt");
  HistoryCleaner engine(HistoryCleaner::Pauses{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  CHisCleanDlg window(engine);
  window.show();
  EXPECT_EQ(window.Selection(), DefaultHistorySelection());
  // Label ids, check ids and their text ids each run consecutively from the first one, one per
  // category.
  for (int category = 0; category < kHistoryCategories; ++category) {
    auto* label = window.Control<QLabel>(IDC_HISTORY_FIRST_LABEL + category);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text().toStdString(), Text(IDS_HISTORY_FIRST_LABEL + category));
  }
  SavePicture(window, "history_cleaner_opened");

  // Declined: nothing changes.
  boxes.QueueAnswer(common::IDCANCEL);
  Press(window, IDC_CLEAN_RUN);
  ASSERT_TRUE(WaitFor([&] { return boxes.Boxes().size() == 1; }));
  EXPECT_EQ(boxes.Boxes()[0].text,
            Text(IDS_HISTORY_CONFIRM) + "\n\n" + "선택한 항목: 4개");  // three addresses, one Run entry
  ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
  EXPECT_TRUE(machine.KeyExists(keys::kTypedUrls));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, keys::kTypedUrls, "url1"), "http://site.example/");

  // Every box ticked, category 1 too: it is switched off, nine are treated.
  for (int category = 0; category < kHistoryCategories; ++category)
    window.Control<QCheckBox>(IDC_HISTORY_FIRST_CHECK + category)->setChecked(true);
  bool finished = false;
  QObject::connect(&window, &CleanerWindow::runFinished, [&] { finished = true; });
  Press(window, IDC_CLEAN_RUN);
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  // Two boxes in all: the declined confirmation and the one this run asked.
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_FALSE(window.Control<QCheckBox>(IDC_HISTORY_FIRST_CHECK + kTemporaryInternetFiles)->isChecked());
  EXPECT_EQ(Label(window, IDC_CLEAN_SECOND_COUNT), "9");
  EXPECT_EQ(Label(window, IDC_CLEAN_STATUS), Text(IDS_HISTORY_DONE));
  EXPECT_FALSE(machine.Exists(cookies + "\\user@site.example[1].txt"));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, keys::kTypedUrls, "url1"), std::nullopt);
  SavePicture(window, "history_cleaner_done");
}

}  // namespace
}  // namespace cleaning_tests
