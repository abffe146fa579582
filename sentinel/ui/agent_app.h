#pragma once
// sentinel's start-up and end, in the agent's order: InstallDir, the language module tray_kor.dll,
// the caption, the notification-area sweep, the single-instance mutex, env.conf's INIT flags, the
// agent window with its tray record, the tray icon and device notifications, the message loop, and
// the end with protection stopped.
#include <string>
#include <vector>

namespace sentinel {

class AgentApp {
 public:
  // The whole run. arguments[0] is the agent's own path as a Windows path; exactly one further
  // argument (any value; "/boot" at log-on) means a start at log-on, anything else a start by the
  // user, who first gets tunedesk's page 1. The desktop's autostart argument ends the agent at once
  // when the machine's Run value does not ask for it. Returns the exit code: 1 when another agent
  // runs, else the quit code (0).
  int Run(const std::vector<std::string>& arguments);
};

}  // namespace sentinel
