// The alarm dialog: shown only by a detection, in the corner above the panel; treat quarantines the
// ticked rows on its worker; close hides it and forgets the rows, after a treatment that runs.
#include <QGuiApplication>
#include <QScreen>
#include <QTreeView>
#include <atomic>
#include <latch>

#include "common/message_box.h"
#include "common/protected_db/protected_file_lock.h"
#include "platform/files.h"
#include "sentinel/agent_notices.h"
#include "sentinel/filter_service.h"
#include "sentinel/sentinel_ids.h"
#include "sentinel/ui/AlramDlg.h"
#include "tests/sentinel_windows/agent_window_fixture.h"

namespace sentineltest {
namespace {

using sentinel::AlramDlg;
using sentinel::QuarantineOutcome;

// Drops every detection it is handed, so the FilterService built for these tests raises no alarm
// of its own; the dialog under test learns of detections only through direct AddDetection calls.
class NoAlarm : public sentinel::AlarmSink {
 public:
  void AddDetection(const std::string&, const std::string&) override {}
};
// Both kinds of notice the service could show are dropped here.
class NoNotices : public sentinel::AgentNotices {
 public:
  void ShowBox(const std::string&, const std::string&, unsigned) override {}
  void ShowTextBox(int, const std::string&, unsigned) override {}
};

// Each test builds its dialog as a local, so the dialog and its worker end before this fixture's
// service is destroyed.
class AlarmDialogTest : public AgentWindows {
 protected:
  // The quarantine the agent's dialog uses: the protection object's.
  AlramDlg::Quarantiner RealQuarantine() {
    // Captures the fixture by pointer and forwards every argument unchanged, so a dialog given
    // this quarantiner moves files and writes history exactly as the agent's own service does.
    return [this](const std::string& path, const std::string& name, CppSQLite3DB& history, std::stop_token stop,
                  const virus::HistoryWriteBack& writeBack) {
      return service.Quarantine(path, name, history, stop, writeBack);
    };
  }
  // Flattens the rows in their listed order to "path [x]" for ticked and "path [ ]" for unticked.
  // One vector comparison then checks which rows remain, their order and each tick.
  std::vector<std::string> Paths(AlramDlg& dialog) {
    std::vector<std::string> paths;
    for (const auto& row : dialog.Rows().Entries())
      paths.push_back(row.path.toStdString() + (row.checked ? " [x]" : " [ ]"));
    return paths;
  }
  // Starts a treatment and serves events until treatmentFinished arrives. It returns what
  // serveEventsUntil returns, so a treatment that never finishes makes the callers' ASSERT_TRUE
  // stop the test.
  bool Treated(AlramDlg& dialog) {
    bool finished = false;
    // Connected for this call only: a later treatment must not write into this call's gone flag.
    QObject thisCall;
    // thisCall is the connection's context object, and Qt drops the connection when thisCall is
    // destroyed at return. A signal from a later treatment therefore cannot write to this call's
    // finished.
    QObject::connect(&dialog, &AlramDlg::treatmentFinished, &thisCall, [&] { finished = true; });
    // Treat returns while the quarantine is still running, as the latch test below shows, so
    // completion is seen only through the signal.
    dialog.Treat();
    return testsupport::serveEventsUntil([&] { return finished; });
  }

  NoAlarm noAlarm;
  NoNotices noNotices;
  // Declared after noAlarm and noNotices, so it is built after them and destroyed before them, and
  // the references it was given stay valid for its whole life.
  sentinel::FilterService service{kInstallDir, noAlarm, noNotices};
};

TEST_F(AlarmDialogTest, OnlyADetectionShowsItInTheCornerAboveThePanel) {
  AlramDlg dialog(kInstallDir, "Teskarun", RealQuarantine());
  ASSERT_TRUE(dialog.IsBuilt());
  EXPECT_EQ(dialog.windowTitle(), common::ResourceQText(sentinel::IDS_SWITCH_CAPTION));
  // An explicit show() while no detection is listed leaves the dialog hidden. Only AddDetection
  // brings it up.
  dialog.show();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.Shown());

  dialog.AddDetection("Teskar.A", "C:\\a.exe");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.Shown());
  const QScreen* screen = QGuiApplication::primaryScreen();
  // The expected position comes from the primary screen's full and available geometry. The next
  // check adds that the right edge is flush with the screen's right edge.
  EXPECT_EQ(dialog.pos(), AlramDlg::CornerPosition(screen->geometry(), screen->availableGeometry(), dialog.size()));
  EXPECT_EQ(dialog.pos().x() + dialog.width(), screen->geometry().x() + screen->geometry().width());

  // Column 0 holds the tick (checked by default), column 1 the virus name and column 2 the path,
  // each column headed from its resource text.
  const QAbstractItemModel* model = dialog.List()->model();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
  EXPECT_EQ(model->index(0, 1).data().toString(), "Teskar.A");
  EXPECT_EQ(model->index(0, 2).data().toString(), "C:\\a.exe");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), common::ResourceQText(sentinel::IDS_ALARM_VIRUS_HEADING));
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), common::ResourceQText(sentinel::IDS_ALARM_FILE_HEADING));
}

// The cases are consistent with the dialog's bottom-right corner sitting at the available area's
// bottom-right. Bottom panel: 1024-380=644 and 738-300=438. Top panel: the available area ends at
// 30+738=768, so y is 768-300=468. Left panel: 60+964=1024, so x is again 644. Second screen:
// 1024+1280-380=1924 and 1000-300=700.
TEST_F(AlarmDialogTest, CornerPositionsForPanelsOnEachSide) {
  const QRect screen(0, 0, 1024, 768);
  const QSize size(380, 300);
  EXPECT_EQ(AlramDlg::CornerPosition(screen, QRect(0, 0, 1024, 738), size), QPoint(644, 438));   // panel at the bottom
  EXPECT_EQ(AlramDlg::CornerPosition(screen, QRect(0, 30, 1024, 738), size), QPoint(644, 468));  // at the top
  EXPECT_EQ(AlramDlg::CornerPosition(screen, QRect(60, 0, 964, 768), size), QPoint(644, 468));   // on the left
  EXPECT_EQ(AlramDlg::CornerPosition(QRect(1024, 0, 1280, 1024), QRect(1024, 0, 1280, 1000), size), QPoint(1924, 700));
}

TEST_F(AlarmDialogTest, TreatQuarantinesTheTickedRowsEachWithItsOwnHistoryRow) {
  // The paths include a non-ASCII name and a name with a blank and parentheses, so path handling
  // is checked across the quarantine and history writes.
  const std::vector<std::string> files{"C:\\Users\\kim\\첫째.exe", "C:\\Users\\kim\\second (2).exe",
                                       "C:\\Users\\kim\\third.exe"};
  for (const std::string& file : files) Write(file, Infected());
  AlramDlg dialog(kInstallDir, "Teskarun", RealQuarantine());
  for (const std::string& file : files)
    dialog.AddDetection(QString::fromStdString(kVirusName), QString::fromStdString(file));
  // The second is left unticked by the user.
  dialog.Rows().setData(dialog.Rows().index(1, 0), Qt::Unchecked, Qt::CheckStateRole);

  ASSERT_TRUE(Treated(dialog));
  // Only the unticked row remains, and it is still unticked. The dialog stays up because a row is
  // still listed.
  EXPECT_EQ(Paths(dialog), std::vector<std::string>{files[1] + " [ ]"});
  EXPECT_TRUE(dialog.isVisible());  // the unticked row is still listed
  EXPECT_FALSE(fs::exists(Host(files[0])));
  EXPECT_TRUE(fs::exists(Host(files[1])));
  EXPECT_FALSE(fs::exists(Host(files[2])));
  // Each quarantined file gets its own deleted_file row, with history_idx 1 and 2 in treatment
  // order, and one scan_history row each. The skipped file leaves no trace.
  EXPECT_EQ(HistoryRows("SELECT history_idx, virus_name, old_path FROM deleted_file ORDER BY idx;"),
            (std::vector<std::string>{"1|" + kVirusName + "|" + files[0], "2|" + kVirusName + "|" + files[2]}));
  EXPECT_EQ(HistoryRows("SELECT idx, type, result FROM scan_history ORDER BY idx;"),
            (std::vector<std::string>{"1|2|1", "2|2|1"}));
  // One informational box reports the finished treatment, captioned with the caption the dialog
  // was constructed with.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, common::ResourceText(sentinel::IDS_TREATMENT_DONE));
  EXPECT_EQ(boxes.Boxes()[0].caption, "Teskarun");
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONINFORMATION);

  // With no ticked row left, treat hides the dialog and says it is done.
  ASSERT_TRUE(Treated(dialog));
  // The second treatment found nothing ticked, yet it still hides the dialog and shows the same
  // done box.
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.Shown());
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].text, common::ResourceText(sentinel::IDS_TREATMENT_DONE));
}

TEST_F(AlarmDialogTest, AllTreatedHidesTheDialogAndTheNextDetectionShowsItAgain) {
  Write("C:\\one.exe", Infected());
  AlramDlg dialog(kInstallDir, "Teskarun", RealQuarantine());
  dialog.AddDetection(QString::fromStdString(kVirusName), "C:\\one.exe");
  ASSERT_TRUE(Treated(dialog));
  EXPECT_FALSE(dialog.isVisible());
  // Rows quarantined successfully are removed, so the next detection starts from an empty list
  // with a fresh, ticked row.
  EXPECT_TRUE(dialog.Rows().Entries().empty());
  dialog.AddDetection("Teskar.B", "C:\\two.exe");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Paths(dialog), std::vector<std::string>{"C:\\two.exe [x]"});
}

TEST_F(AlarmDialogTest, CloseHidesAndForgetsAndTheNextDetectionShowsTheDialogAgain) {
  AlramDlg dialog(kInstallDir, "Teskarun", RealQuarantine());
  dialog.AddDetection("Teskar.A", "C:\\a.exe");
  // Duplicate reports are not merged: the same name and path give two rows.
  dialog.AddDetection("Teskar.A", "C:\\a.exe");  // reported twice: listed twice
  EXPECT_EQ(dialog.Rows().Entries().size(), 2u);
  // CloseAlarm both hides the dialog and clears the list. The later show() is again ignored, and a
  // close raises no box.
  dialog.CloseAlarm();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(dialog.Rows().Entries().empty());
  dialog.show();
  EXPECT_FALSE(dialog.isVisible());
  dialog.AddDetection("Teskar.C", "C:\\c.exe");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Paths(dialog), std::vector<std::string>{"C:\\c.exe [x]"});
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(AlarmDialogTest, ACloseDuringATreatmentWaitsForItAndDetectionsDuringItAreTreatedToo) {
  // The latch holds the first quarantine call open so the test can act while a treatment is in
  // progress.
  std::latch release(1);
  std::atomic<int> calls{0};
  std::vector<std::string> treated;
  std::mutex treatedMutex;
  AlramDlg dialog(
      kInstallDir, "Teskarun",
      [&](const std::string& path, const std::string&, CppSQLite3DB&, std::stop_token, const virus::HistoryWriteBack&) {
        // Only the first call waits. calls is atomic because it is bumped on the worker and read
        // by the test thread.
        if (calls++ == 0) release.wait();
        // treated is filled on the worker thread and read by the test thread after the finish
        // signal.
        std::lock_guard lock(treatedMutex);
        treated.push_back(path);
        return QuarantineOutcome::Quarantined;
      });
  dialog.AddDetection("V", "C:\\first.exe");
  bool finished = false;
  QObject::connect(&dialog, &AlramDlg::treatmentFinished, [&] { finished = true; });
  dialog.Treat();
  // Waits until the worker is inside the first call, so Treating() and the next detection both
  // fall within the running treatment.
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return calls == 1; }));
  EXPECT_TRUE(dialog.Treating());
  dialog.AddDetection("V", "C:\\during.exe");  // comes while the first is treated: treated as well
  release.count_down();
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return finished; }));
  // The detection added mid-treatment is quarantined in the same run, after the first file, and
  // the dialog ends hidden because nothing is left listed.
  EXPECT_EQ(treated, (std::vector<std::string>{"C:\\first.exe", "C:\\during.exe"}));
  EXPECT_FALSE(dialog.isVisible());

  // A close asked for while a treatment runs happens when it has ended.
  std::latch second(1);
  // The counters are reused for a second dialog, whose quarantine reports CopyNotMade.
  calls = 0;
  finished = false;
  AlramDlg closing(
      kInstallDir, "Teskarun",
      [&](const std::string&, const std::string&, CppSQLite3DB&, std::stop_token, const virus::HistoryWriteBack&) {
        if (calls++ == 0) second.wait();
        return QuarantineOutcome::CopyNotMade;
      });
  QObject::connect(&closing, &AlramDlg::treatmentFinished, [&] { finished = true; });
  closing.AddDetection("V", "C:\\x.exe");
  closing.Treat();
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return calls == 1; }));
  // A close asked for during the treatment neither hides the dialog nor clears its row yet.
  closing.CloseAlarm();
  EXPECT_TRUE(closing.isVisible());
  EXPECT_EQ(closing.Rows().Entries().size(), 1u);
  second.count_down();
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return finished; }));
  // Once the treatment ends, the deferred close takes effect: the dialog is hidden and the list
  // emptied, even though the file was not quarantined. The single call shows nothing was retried.
  EXPECT_FALSE(closing.isVisible());
  EXPECT_TRUE(closing.Rows().Entries().empty());
  EXPECT_EQ(calls, 1);
}

TEST_F(AlarmDialogTest, AFileThatCouldNotBeQuarantinedStaysListedUnticked) {
  Write("C:\\good.exe", Infected());
  AlramDlg dialog(kInstallDir, "Teskarun",
                  [&](const std::string& path, const std::string& name, CppSQLite3DB& history, std::stop_token stop,
                      const virus::HistoryWriteBack& writeBack) {
                    // The stuck path reports NotDeleted without touching the service. Every other
                    // path gets a real quarantine.
                    return path == "C:\\stuck.exe" ? QuarantineOutcome::NotDeleted
                                                   : service.Quarantine(path, name, history, stop, writeBack);
                  });
  dialog.AddDetection("V", "C:\\stuck.exe");
  dialog.AddDetection(QString::fromStdString(kVirusName), "C:\\good.exe");
  ASSERT_TRUE(Treated(dialog));
  // The file that stayed remains listed but unticked, keeping the dialog visible. Only the
  // quarantined file reaches deleted_file.
  EXPECT_EQ(Paths(dialog), std::vector<std::string>{"C:\\stuck.exe [ ]"});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(HistoryRows("SELECT old_path FROM deleted_file;"), std::vector<std::string>{"C:\\good.exe"});
}

// The user is told that the treatment failed, and why: the files are still there.
TEST_F(AlarmDialogTest, ADatabaseErrorEndsTheTreatmentSaysSoAndMovesNoFile) {
  // Each case names a way to damage the history, the action that damages it, and a piece of text
  // the failure box should contain.
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    const char* reason;
  };
  // Lives outside the loop so the "in use" case can hold the history lock while the dialog runs.
  std::optional<common::ProtectedFileLock> otherProgram;
  const Case cases[] = {
      {"a folder where the history should be",
       [] {
         fs::remove(Host(HistoryPath()));
         fs::create_directories(Host(HistoryPath()));
       },
       ""},
      {"a history that is no protected database", [] { testsupport::writeFile(Host(HistoryPath()), "garbage"); }, ""},
      {"a history without its tables",
       [] {
         common::CProtectedDB history(HistoryPath(), true);
         history.Database().ExecuteUpdate("DROP TABLE deleted_file;");
       },
       "the virus history cannot be read"},
      // Another program of the suite holds it for longer than a writer waits.
      {"a history in use", [&] { otherProgram.emplace(HistoryPath()); }, "is in use by another program of the suite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t boxesBefore = boxes.Boxes().size();
    // Releases a lock left by an earlier case before the file is replaced.
    otherProgram.reset();
    // remove_all is needed because the first case leaves a directory at the history path. Every
    // case then starts from a copy of the installed database.
    fs::remove_all(Host(HistoryPath()));
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / "TeskarunVirusSave.xdb", Host(HistoryPath()));
    c.breakIt();
    Write("C:\\x.exe", Infected());
    AlramDlg dialog(kInstallDir, "Teskarun", RealQuarantine());
    dialog.AddDetection(QString::fromStdString(kVirusName), "C:\\x.exe");
    ASSERT_TRUE(Treated(dialog));
    // Exactly one new box per case. The text must begin with the failure line followed by a
    // newline, and must contain the case's reason.
    ASSERT_EQ(boxes.Boxes().size(), boxesBefore + 1);
    const auto& box = boxes.Boxes().back();
    EXPECT_EQ(box.text.rfind(std::string(sentinel::kTreatmentFailedText) + "\n", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(c.reason), std::string::npos) << box.text;
    EXPECT_EQ(box.style, common::MB_OK | common::MB_ICONERROR);
    // The dialog stays up with the row still ticked, and the file keeps its infected bytes.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Paths(dialog), std::vector<std::string>{"C:\\x.exe [x]"});
    EXPECT_EQ(testsupport::readFile(Host("C:\\x.exe")), Infected());
  }
}

// Each file's rows reach the history's file before the file goes: when the file cannot take them
// any more, the file it would have listed stays where it is without a copy, and the treatment ends;
// a file quarantined before stays listed with its copy.
TEST_F(AlarmDialogTest, WhenTheHistoryCannotBeWrittenBackTheFileStaysWhereItIs) {
  Write("C:\\a.exe", Infected());
  Write("C:\\b.exe", Infected());
  Write("C:\\c.exe", Infected());
  AlramDlg dialog(kInstallDir, "Teskarun",
                  [&](const std::string& path, const std::string& name, CppSQLite3DB& history, std::stop_token stop,
                      const virus::HistoryWriteBack& writeBack) {
                    // The disk fills before b's rows are written back.
                    if (path == "C:\\b.exe")
                      platform::faults::failAfter(platform::faults::FileOperation::Commit, 1,
                                                  platform::ERROR_DISK_FULL);
                    // The injected disk-full condition is armed only when b's quarantine starts,
                    // so a's quarantine and commit run unaffected.
                    return service.Quarantine(path, name, history, stop, writeBack);
                  });
  dialog.AddDetection(QString::fromStdString(kVirusName), "C:\\a.exe");
  dialog.AddDetection(QString::fromStdString(kVirusName), "C:\\b.exe");
  dialog.AddDetection(QString::fromStdString(kVirusName), "C:\\c.exe");
  ASSERT_TRUE(Treated(dialog));
  // Cleared before the checks so the reads below run without the injected condition.
  platform::faults::clearFaults();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text.rfind(sentinel::kTreatmentFailedText, 0), 0u) << boxes.Boxes()[0].text;
  // a is gone. b stayed in place, and c keeps its bytes because the treatment ended at b.
  EXPECT_FALSE(fs::exists(Host("C:\\a.exe")));
  EXPECT_EQ(testsupport::readFile(Host("C:\\b.exe")), Infected());
  EXPECT_EQ(testsupport::readFile(Host("C:\\c.exe")), Infected());
  const auto listed = HistoryRows("SELECT old_path, cur_path FROM deleted_file;");
  ASSERT_EQ(listed.size(), 1u);
  // Only a is listed in deleted_file (the part before the '|' is old_path), and the backup folder
  // holds exactly one copy, a's.
  EXPECT_EQ(listed[0].substr(0, listed[0].find('|')), "C:\\a.exe");
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("C:\\Teskarun\\file_backup")), fs::directory_iterator()), 1);
  // The rows of the file that stayed are not kept for a later write-back either.
  for (const auto& entry : fs::directory_iterator(Host(HistoryPath()).parent_path()))
    EXPECT_NE(entry.path().extension(), ".pending") << entry.path();
}

}  // namespace
}  // namespace sentineltest
