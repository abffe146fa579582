#include "tunedesk/app/protection_state.h"

#include <optional>

#include "common/jobs/pause.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "tunedesk/app/settings/agent_settings.h"

namespace app {

ProtectionState ReadProtectionState() {
  if (!platform::findWindow(kAgentWindowClass, "")) return ProtectionState::AgentNotRunning;
  uint32_t state = platform::SERVICE_STOPPED;
  if (platform::queryServiceState(kFilterServiceName, &state) != platform::ERROR_SUCCESS) return ProtectionState::Off;
  return state == platform::SERVICE_RUNNING ? ProtectionState::On : ProtectionState::Off;
}

ProtectionWatch::ProtectionWatch(std::function<void(ProtectionState)> changed, std::chrono::milliseconds period) {
  worker_.Start([changed = std::move(changed), period](std::stop_token stop) {
    std::optional<ProtectionState> reported;
    while (!stop.stop_requested()) {
      const ProtectionState now = ReadProtectionState();
      if (now != reported) {
        reported = now;
        changed(now);
      }
      common::PauseUnlessStopped(period, stop);
    }
  });
}

ProtectionWatch::~ProtectionWatch() { worker_.StopAndJoin(); }

}  // namespace app
