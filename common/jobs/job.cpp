#include "common/jobs/job.h"

namespace common {

bool JobWorker::Start(std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mutex_);
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();
  running_.store(true);
  thread_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
    work(stop);
    running_.store(false);
  });
  stop_ = thread_.get_stop_source();
  return true;
}

void JobWorker::RequestStop() {
  std::lock_guard lock(mutex_);
  stop_.request_stop();
}

void JobWorker::Join() {
  std::jthread finished;
  {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) finished = std::move(thread_);
  }
  // Joined outside the lock: the job may call StopRequested while it ends. Moving a stopped-or-not
  // jthread keeps its stop state, and destroying it after join is a no-op.
  if (finished.joinable()) finished.join();
}

bool JobWorker::StopRequested() const {
  std::lock_guard lock(mutex_);
  return stop_.stop_requested();
}

}  // namespace common
