#include "common/jobs/pause.h"

#include <condition_variable>
#include <mutex>

namespace common {

bool PauseUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // wait_for with a stop token returns early only for a stop: the predicate stays false.
  wake.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace common
