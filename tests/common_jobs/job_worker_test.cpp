// The job kit's owner of a worker thread: one job at a time, the one stop request, joining.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "common/jobs/job.h"

namespace {

using common::JobWorker;

TEST(JobWorker, RunsOneJobAtATimeAndJoinsIt) {
  JobWorker worker;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs{0};
  ASSERT_TRUE(worker.Start([&](std::stop_token) {
    released.wait();
    ++runs;
  }));
  EXPECT_TRUE(worker.Running());
  EXPECT_FALSE(worker.Start([&](std::stop_token) { ++runs; }));  // refused while the first runs
  release.set_value();
  worker.Join();
  EXPECT_FALSE(worker.Running());
  EXPECT_EQ(runs, 1);
  // A job that ended is joined by the next start.
  ASSERT_TRUE(worker.Start([&](std::stop_token) { ++runs; }));
  worker.Join();
  EXPECT_EQ(runs, 2);
  worker.Join();  // nothing left to join
}

TEST(JobWorker, AStopReachesTheJobFromAnyThreadAndOnlyThatJob) {
  struct Case {
    const char* name;
    bool askBeforeTheJobPolls;
    bool askFromTheJobItself;
  } cases[] = {{"from the owner while the job waits", false, false},
               {"before the job first looks", true, false},
               {"from the job itself while its owner joins", false, true}};
  for (const Case& c : cases) {
    JobWorker worker;
    std::promise<void> go;
    std::shared_future<void> going = go.get_future().share();
    std::promise<bool> seen;
    ASSERT_TRUE(worker.Start([&](std::stop_token stop) {
      going.wait();
      if (c.askFromTheJobItself) worker.RequestStop();
      // Waits for the stop however long it takes to come.
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      seen.set_value(woken.wait(lock, stop, [] { return false; }) || stop.stop_requested());
    }));
    if (c.askBeforeTheJobPolls) worker.RequestStop();
    go.set_value();
    if (!c.askBeforeTheJobPolls && !c.askFromTheJobItself) {
      // The job is at its wait (or about to be): the stop is asked while the owner is about to join.
      worker.RequestStop();
    }
    worker.Join();  // with the stop asked from inside, this join is in progress when it comes
    EXPECT_TRUE(seen.get_future().get()) << c.name;
    EXPECT_TRUE(worker.StopRequested()) << c.name;
    // The next job starts without the old request.
    std::atomic<bool> stoppedAtStart{true};
    ASSERT_TRUE(worker.Start([&](std::stop_token stop) { stoppedAtStart = stop.stop_requested(); }));
    worker.Join();
    EXPECT_FALSE(stoppedAtStart) << c.name;
    EXPECT_FALSE(worker.StopRequested()) << c.name;
  }
}

TEST(JobWorker, GoingAwayStopsAndWaitsForTheJob) {
  std::atomic<bool> ended{false};
  std::promise<void> started;
  {
    JobWorker worker;
    ASSERT_TRUE(worker.Start([&](std::stop_token stop) {
      started.set_value();
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      woken.wait(lock, stop, [] { return false; });
      ended = true;
    }));
    started.get_future().wait();
  }
  EXPECT_TRUE(ended);
}

TEST(JobWorker, AJobMayJoinItsOwnWorkerWithoutWaitingForItself) {
  JobWorker worker;
  std::promise<void> done;
  ASSERT_TRUE(worker.Start([&](std::stop_token) {
    worker.Join();  // a no-op from the job's own thread
    done.set_value();
  }));
  done.get_future().wait();
  worker.Join();
  EXPECT_FALSE(worker.Running());
}

}  // namespace
