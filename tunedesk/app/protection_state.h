#pragma once
// What the main window's side card (control 1220) tells: whether the agent runs, and whether its
// real-time protection is on.
//
// The agent runs while its hidden window (class "Teskarun::MAIN") exists. Its protection is on while
// the filter driver's service runs: the agent starts that service when its protection starts and
// stops it when the protection stops, fails to start or the agent ends, however it ends. INIT's
// protection character only says what the agent was told at its start (and the settings page's
// save what it was told since); a driver that failed to start, or protection still loading its
// signatures, would make INIT claim protection that is not there.
#include <chrono>
#include <functional>

#include "common/jobs/job.h"
#include "platform/filter_driver.h"

namespace app {

enum class ProtectionState {
  AgentNotRunning,
  Off,  // the agent runs without real-time protection
  On,
  Partial,  // on, but folders past the system's limit of watched folders are not watched
};

// The filter driver's service, which the agent runs while its protection is on.
inline constexpr char kFilterServiceName[] = "eFilter";

// Looks now (reads the runtime folder and the registry); with coverage, also what the filter driver
// watches while protection is on or partial.
ProtectionState ReadProtectionState(platform::FilterWatchState* coverage = nullptr);

// Looks on a worker of its own, at once and then every period, and reports the first state and
// every change (of the number of folders not watched too) through changed (called on the worker).
// Stops and joins when it goes.
class ProtectionWatch {
 public:
  explicit ProtectionWatch(std::function<void(ProtectionState, const platform::FilterWatchState&)> changed,
                           std::chrono::milliseconds period = std::chrono::seconds(1));
  ~ProtectionWatch();
  ProtectionWatch(const ProtectionWatch&) = delete;
  ProtectionWatch& operator=(const ProtectionWatch&) = delete;

 private:
  common::JobWorker worker_;
};

}  // namespace app
