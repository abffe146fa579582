/*
 * Works out what the side card should show, by checks in a fixed order: the agent's window, the
 * filter service's state, then the driver's watch coverage. ProtectionWatch repeats that check on
 * its own worker and reports a state only when it differs from the last one it reported.
 */
#include "tunedesk/app/protection_state.h"

#include <optional>

#include "common/jobs/pause.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "tunedesk/app/settings/agent_settings.h"

namespace app {

ProtectionState ReadProtectionState(platform::FilterWatchState* coverage) {
  if (!platform::findWindow(kAgentWindowClass, "")) return ProtectionState::AgentNotRunning;
  uint32_t state = platform::SERVICE_STOPPED;
  // A failed query counts as Off, just like a stopped service.
  if (platform::queryServiceState(kFilterServiceName, &state) != platform::ERROR_SUCCESS) return ProtectionState::Off;
  if (state != platform::SERVICE_RUNNING) return ProtectionState::Off;
  const std::optional<platform::FilterWatchState> watched = platform::filterWatchState(kFilterServiceName);
  // Coverage is written only once the service runs. A missing watch state gives the default
  // coverage and On.
  if (coverage) *coverage = watched.value_or(platform::FilterWatchState{});
  return watched && watched->unwatchedFolders > 0 ? ProtectionState::Partial : ProtectionState::On;
}

ProtectionWatch::ProtectionWatch(std::function<void(ProtectionState, const platform::FilterWatchState&)> changed,
                                 std::chrono::milliseconds period) {
  worker_.Start([changed = std::move(changed), period](std::stop_token stop) {
    std::optional<std::pair<ProtectionState, size_t>> reported;  // and the folders not watched
    while (!stop.stop_requested()) {
      platform::FilterWatchState coverage;
      const ProtectionState now = ReadProtectionState(&coverage);
      // The first pass always reports. After that, On with 0 unwatched folders followed by Partial
      // with 3 is reported, and so is Partial 3 followed by Partial 5.
      if (!reported || reported->first != now || reported->second != coverage.unwatchedFolders) {
        reported = {now, coverage.unwatchedFolders};
        changed(now, coverage);
      }
      common::PauseUnlessStopped(period, stop);
    }
  });
}

// This joins before the members go, so changed is never called after the watch has been destroyed.
ProtectionWatch::~ProtectionWatch() { worker_.StopAndJoin(); }

}  // namespace app
