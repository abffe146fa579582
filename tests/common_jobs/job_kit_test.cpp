// The job kit under threads: one worker per owner, the one stop path reaching the job from any
// thread at any moment, and the queued sink carrying reports to the window thread in order. These
// tests are also the ones scripts/sanitize.sh runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/jobs/job.h"
#include "common/jobs_ui/queued_progress_sink.h"
#include "tests/support/qt_test_application.h"

namespace {

using common::JobCounters;
using common::JobWorker;

// Runs until a stop is asked.
void UntilStopped(std::stop_token stop) {
  while (!stop.stop_requested()) std::this_thread::yield();
}

// The latch holds the job until after RequestStop, so the job reads its token only once the stop
// is already asked, and it must still see it.
TEST(JobWorker, AStopAskedBeforeTheJobPollsIsKept) {
  JobWorker worker;
  std::latch asked(1);
  std::promise<bool> seen;
  // Start returns true when the job was accepted and started on the worker's thread.
  ASSERT_TRUE(worker.Start([&](std::stop_token stop) {
    asked.wait();
    seen.set_value(stop.stop_requested());
  }));
  worker.RequestStop();
  asked.count_down();
  EXPECT_TRUE(seen.get_future().get());
  worker.Join();
  EXPECT_FALSE(worker.Running());
}

TEST(JobWorker, OneJobAtATimeAndEachStartsWithoutTheLastOnesStop) {
  JobWorker worker;
  std::latch release(1);
  ASSERT_TRUE(worker.Start([&](std::stop_token) { release.wait(); }));
  // The second Start must be refused while the first job runs. If the refused job ever ran,
  // ADD_FAILURE reports it.
  EXPECT_FALSE(worker.Start([](std::stop_token) { ADD_FAILURE() << "a second job ran beside the first"; }));
  worker.RequestStop();
  EXPECT_TRUE(worker.StopRequested());
  release.count_down();
  worker.Join();

  std::promise<bool> seen;
  // After Join, a new Start gets a fresh stop state, so the job sees no stop and StopRequested
  // turns false again.
  ASSERT_TRUE(worker.Start([&](std::stop_token stop) { seen.set_value(stop.stop_requested()); }));
  EXPECT_FALSE(seen.get_future().get());
  worker.Join();
  EXPECT_FALSE(worker.StopRequested());
}

TEST(JobWorker, AStopFromAnotherThreadReachesAJobItsOwnerIsJoining) {
  JobWorker worker;
  std::latch running(1);
  ASSERT_TRUE(worker.Start([&](std::stop_token stop) {
    running.count_down();
    UntilStopped(stop);
  }));
  running.wait();
  // The latch ensures the owner thread has started, though it may not yet be inside Join, before
  // another thread asks for the stop. The Join must then end once the job sees the stop.
  std::latch joining(1);
  std::thread owner([&] {
    joining.count_down();
    worker.Join();
  });
  joining.wait();
  std::thread other([&] { worker.RequestStop(); });
  owner.join();
  other.join();
  EXPECT_FALSE(worker.Running());
}

TEST(JobWorker, TheJobMayAskAndReadItsOwnStop) {
  JobWorker worker;
  std::promise<bool> seen;
  ASSERT_TRUE(worker.Start([&](std::stop_token stop) {
    worker.RequestStop();
    // A Join from the job's own thread returns at once instead of waiting for itself.
    worker.Join();  // from the job's own thread: returns at once
    seen.set_value(worker.StopRequested() && stop.stop_requested());
  }));
  EXPECT_TRUE(seen.get_future().get());
}

// The worker's destructor must ask for the stop and join. Otherwise UntilStopped never returns and
// ended stays false.
TEST(JobWorker, TheOwnerGoingStopsAndJoinsItsJob) {
  std::atomic<bool> ended{false};
  {
    JobWorker worker;
    std::latch running(1);
    ASSERT_TRUE(worker.Start([&](std::stop_token stop) {
      running.count_down();
      UntilStopped(stop);
      ended = true;
    }));
    running.wait();
  }
  EXPECT_TRUE(ended);
}

// Three threads keep calling RequestStop, StopRequested and Running while 200 jobs start and end.
// Each job can end only through a stop.
TEST(JobWorker, ManyThreadsAskingStopsWhileJobsComeAndGo) {
  JobWorker worker;
  std::atomic<bool> done{false};
  std::vector<std::thread> askers;
  for (int i = 0; i < 3; ++i)
    askers.emplace_back([&] {
      while (!done) {
        worker.RequestStop();
        (void)worker.StopRequested();
        (void)worker.Running();
      }
    });
  // finished is a plain int. Each increment happens inside a job that is joined before the next
  // Start.
  int finished = 0;
  for (int round = 0; round < 200; ++round) {
    if (worker.Start([&](std::stop_token stop) {
          UntilStopped(stop);
          ++finished;
        }))
      worker.Join();
  }
  done = true;
  for (std::thread& asker : askers) asker.join();
  // Ends any job still running before the counts are read.
  worker.StopAndJoin();
  EXPECT_EQ(finished, 200);  // each job ended through a stop, and Start never ran two at once
}

// ---- the queued sink ----

struct Row {
  // Row and Summary are the smallest types the ProgressSink template needs.
  std::string text;
};
struct Summary {
  int rows = 0;
};
using Sink = common::ProgressSink<Row, Summary>;

// Records each call and the thread it came on.
class RecordingSink : public Sink {
 public:
  // textId is ignored; only the text is recorded.
  void Phase(int textId, const std::string& text) override { Note("phase " + text); }
  void CurrentItem(const std::string& item) override { Note("item " + item); }
  void RowAdded(size_t index, const Row& row) override { Note("row " + std::to_string(index) + " " + row.text); }
  void CountersChanged(const JobCounters& counters) override { Note("done " + std::to_string(counters.done)); }
  void Finished(const Summary& summary) override {
    Note("finished " + std::to_string(summary.rows));
    finished = true;
  }
  // calls and threads grow together, so the same index in each describes one call.
  std::vector<std::string> calls;
  std::vector<Qt::HANDLE> threads;
  bool finished = false;

 private:
  void Note(std::string call) {
    calls.push_back(std::move(call));
    threads.push_back(QThread::currentThreadId());
  }
};

// A hostile item: quotes, a pipe, a line break, Hangul and an emoji travel as they are.
const std::string kOddItem = "C:\\a \"q\" 'b'|c\n\xed\x95\x9c\xea\xb8\x80 \xf0\x9f\x98\x80.txt";

// Emits a fixed sequence: one phase, then 50 rounds of item, row and counters, then Finished with
// 50 rows. The stop token is not consulted.
void Report(Sink& sink, std::stop_token stop) {
  sink.Phase(0, "scan");
  for (size_t i = 0; i < 50; ++i) {
    sink.CurrentItem(kOddItem);
    sink.RowAdded(i, Row{std::to_string(i)});
    sink.CountersChanged(JobCounters{i + 1, 50, 0});
  }
  sink.Finished(Summary{50});
}

TEST(QueuedProgressSink, ReportsArriveOnTheWindowThreadInTheirOrder) {
  testsupport::QtTestApplication();
  QObject receiver;
  RecordingSink window;
  // The queued sink is called on the worker thread and carries each call over to the receiver's
  // thread, where it reaches window.
  common::QueuedProgressSink<Row, Summary> queued(&receiver, window);
  JobWorker worker;
  ASSERT_TRUE(worker.Start([&](std::stop_token stop) { Report(queued, stop); }));
  // Events are processed on this thread until Finished arrives, since the queued calls run only
  // while events are served.
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return window.finished; }));
  worker.Join();

  RecordingSink direct;
  // The same Report made directly gives the reference sequence. Equal lists mean no call was lost,
  // reordered or altered, the odd item included.
  Report(direct, {});
  EXPECT_EQ(window.calls, direct.calls);
  // Every call reached the window on this test thread, the one serving events.
  for (Qt::HANDLE thread : window.threads) EXPECT_EQ(thread, QThread::currentThreadId());
}

TEST(QueuedProgressSink, CallsStillQueuedWhenTheWindowGoesAreDropped) {
  testsupport::QtTestApplication();
  RecordingSink window;
  auto receiver = std::make_unique<QObject>();
  common::QueuedProgressSink<Row, Summary> queued(receiver.get(), window);
  JobWorker worker;
  ASSERT_TRUE(worker.Start([&](std::stop_token stop) { Report(queued, stop); }));
  worker.Join();
  // Deleting the receiver before any events are processed makes the calls still queued be dropped,
  // so the window records nothing.
  receiver.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.calls.empty());
}

}  // namespace
