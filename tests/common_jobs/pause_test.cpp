// The pause of a worker: the whole pause without a stop, and a stop ending a long pause at once, as
// a window's stop must end an engine that waits between items.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "common/jobs/job.h"
#include "common/jobs/pause.h"

namespace {

using namespace std::chrono_literals;

TEST(PauseUnlessStopped, PassesWithoutAStopAndEndsAtOnceForOne) {
  std::stop_source never;
  EXPECT_TRUE(common::PauseUnlessStopped(1ms, never.get_token()));

  std::stop_source already;
  already.request_stop();
  EXPECT_FALSE(common::PauseUnlessStopped(24h, already.get_token()));

  // A stop asked while the pause runs wakes it; a pause that polled or slept would never return.
  common::JobWorker worker;
  std::atomic<int> outcome{-1};
  worker.Start([&](std::stop_token stop) { outcome = common::PauseUnlessStopped(24h, stop) ? 1 : 0; });
  while (!worker.Running()) std::this_thread::yield();
  worker.StopAndJoin();
  EXPECT_EQ(outcome.load(), 0);
}

}  // namespace
