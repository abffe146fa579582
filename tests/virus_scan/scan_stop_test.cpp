// The one stop path of the scan session (the worker's stop request), asked at each phase of a scan
// and during a treatment, by the Cancel command and by command 1188 alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/virus_scan/scan_fixture.h"
#include "tunedesk/virus/scan_session.h"

namespace virus_tests {
namespace {

enum class StopAt { Loading, Processes, Folders, FirstFile };
enum class StopBy { Cancel, StopCommand };

// Asks the session to stop from the worker, at the report that a phase (or the first file) begins,
// and records the state the session answers right after.
class StoppingSink : public RecordingScanObserver {
 public:
  StoppingSink(StopAt at, StopBy by) : at_(at), by_(by) {}
  void Phase(int textId, const std::string& text) override {
    RecordingScanObserver::Phase(textId, text);
    if ((at_ == StopAt::Loading && textId == virus::IDS_VIRUS_LOADING_DATABASE) ||
        (at_ == StopAt::Processes && textId == virus::IDS_VIRUS_SCANNING_PROCESSES) ||
        (at_ == StopAt::Folders && textId == virus::IDS_VIRUS_SCANNING_FOLDERS))
      Stop();
  }
  void CurrentItem(const std::string& item) override {
    RecordingScanObserver::CurrentItem(item);
    if (at_ == StopAt::FirstFile && item == "a0.exe") Stop();
  }

  virus::CVirusScanSession* session = nullptr;
  std::vector<int> statesAfterStop;
  std::vector<bool> cancelAnswers;

 private:
  void Stop() {
    if (!session) return;
    if (by_ == StopBy::Cancel)
      cancelAnswers.push_back(session->Cancel());
    else
      session->StopOrTreat();
    statesAfterStop.push_back(session->State());
  }

  StopAt at_;
  StopBy by_;
};

struct StopCase {
  const char* name;
  StopAt at;
  StopBy by;
  bool engineBuilt;  // a stop while loading ends the load before the build
  size_t mostRows;   // detections the scan may still list
};

class ScanStopTest : public ScanTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ScanStopTest, StopsThroughTheOneStopPathAndStillRecordsTheScan) {
  const StopCase c = GetParam();
  for (int i = 0; i < 5; ++i) Infected("C:\\data\\a" + std::to_string(i) + ".exe");
  StoppingSink sink(c.at, c.by);
  {
    virus::CVirusScanSession session(machine.installDir(), 0, sink);
    sink.session = &session;
    ASSERT_TRUE(session.Start({"C:\\data"}));
    session.WaitForWorkers();
    sink.session = nullptr;

    EXPECT_EQ(sink.statesAfterStop, std::vector<int>{virus::kScanStopRequested});
    if (c.by == StopBy::Cancel) EXPECT_EQ(sink.cancelAnswers, std::vector<bool>{false});  // busy: not closable yet
    EXPECT_EQ(session.Engine().IsBuilt(), c.engineBuilt);
    EXPECT_TRUE(session.Summary().started);
    EXPECT_TRUE(session.Summary().stopped);
    EXPECT_EQ(session.Summary().result, 2);
    EXPECT_LE(session.Results().Count(), c.mostRows);
    EXPECT_EQ(session.State(), virus::kScanIdle);
    EXPECT_TRUE(session.MayClose());
    // The stop was asked of that job only: the session takes the next command as usual.
    EXPECT_TRUE(session.Cancel());
  }
  EXPECT_EQ(sink.messages, std::vector<int>{virus::IDS_VIRUS_SCAN_DONE});
  EXPECT_EQ(sink.finished, 1);
  // A stopped scan counts as completed.
  EXPECT_EQ(machine.HistoryRows("SELECT type, result FROM scan_history;"), std::vector<std::string>{"2|2"});
}

INSTANTIATE_TEST_SUITE_P(
    EachPhase, ScanStopTest,
    ::testing::Values(StopCase{"LoadingByCancel", StopAt::Loading, StopBy::Cancel, false, 0},
                      StopCase{"ProcessesByStopCommand", StopAt::Processes, StopBy::StopCommand, true, 0},
                      StopCase{"ProcessesByCancel", StopAt::Processes, StopBy::Cancel, true, 0},
                      StopCase{"FoldersByStopCommand", StopAt::Folders, StopBy::StopCommand, true, 0},
                      StopCase{"FirstFileByCancel", StopAt::FirstFile, StopBy::Cancel, true, 1}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A stop asked during a treatment is kept until it ends: a treatment is never cut between a copy and
// the deletion of its file, so every checked row is treated; the session is idle afterwards.
class CancellingTreatment : public RecordingScanObserver {
 public:
  void RowChanged(size_t index, const virus::VirusScanResult& row) override {
    RecordingScanObserver::RowChanged(index, row);
    if (!session || row.treatment != virus::TreatmentState::Treating || asked) return;
    asked = true;
    cancelAnswer = session->Cancel();
    stateAfterCancel = session->State();
    // A second 1188 while the treatment runs is refused.
    session->StopOrTreat();
  }
  virus::CVirusScanSession* session = nullptr;
  bool asked = false;
  bool cancelAnswer = true;
  int stateAfterCancel = -1;
};

TEST_F(ScanTest, AStopAskedDuringATreatmentLetsItFinish) {
  Infected("C:\\data\\a.exe");
  Infected("C:\\data\\b.exe");
  CancellingTreatment sink;
  {
    virus::CVirusScanSession session(machine.installDir(), 0, sink);
    ASSERT_TRUE(session.Start({"C:\\data"}));
    session.WaitForWorkers();
    ASSERT_EQ(session.Results().Count(), 2u);
    sink.session = &session;
    session.StopOrTreat();
    session.WaitForWorkers();
    sink.session = nullptr;
    EXPECT_FALSE(sink.cancelAnswer);
    EXPECT_EQ(sink.stateAfterCancel, virus::kScanStopRequested);
    for (size_t row = 0; row < 2; ++row)
      EXPECT_EQ(session.Results().Row(row).treatment, virus::TreatmentState::Treated);
    EXPECT_EQ(session.State(), virus::kScanIdle);
    EXPECT_EQ(sink.treatmentsFinished, 1);
  }
  EXPECT_EQ(sink.messages,
            (std::vector<int>{virus::IDS_VIRUS_SCAN_DONE, virus::IDS_VIRUS_BUSY, virus::IDS_VIRUS_TREAT_DONE}));
  EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM deleted_file;"), std::vector<std::string>{"2"});
  EXPECT_FALSE(platform::fileExists("C:\\data\\a.exe"));
  EXPECT_FALSE(platform::fileExists("C:\\data\\b.exe"));
}

// A session goes while its scan is at work (the program ends under the window): the work stops at its
// next check and is waited for, and the history keeps the stopped scan.
TEST_F(ScanTest, ASessionThatGoesWhileScanningStopsAndWaitsForItsWork) {
  for (int i = 0; i < 5; ++i) Infected("C:\\data\\a" + std::to_string(i) + ".exe");
  {
    virus::CVirusScanSession session(machine.installDir(), 0, observer);
    ASSERT_TRUE(session.Start({"C:\\data"}));
  }
  EXPECT_EQ(observer.finished, 1);
  EXPECT_EQ(machine.HistoryRows("SELECT result FROM scan_history;"), std::vector<std::string>{"2"});
}

// Start while busy is refused; a second scan after the first works on the same session.
TEST_F(ScanTest, ASessionRunsOneJobAtATime) {
  Infected("C:\\data\\a.exe");
  virus::CVirusScanSession session(machine.installDir(), 0, observer);
  ASSERT_TRUE(session.Start({"C:\\data"}));
  EXPECT_FALSE(session.Start({"C:\\data"}));
  session.WaitForWorkers();
  ASSERT_TRUE(session.Start({"C:\\data"}));
  session.WaitForWorkers();
  EXPECT_EQ(session.Results().Count(), 1u);
  EXPECT_EQ(observer.finished, 2);
}

}  // namespace
}  // namespace virus_tests
