#pragma once
// A pause of a worker that a stop request ends at once, for engines that wait between items.
#include <chrono>
#include <stop_token>

namespace common {

// Waits for the duration, or less when a stop is requested meanwhile (woken at once, not polled).
// True when the whole pause passed without a stop.
bool PauseUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop);

}  // namespace common
