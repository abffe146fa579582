#pragma once
// Words the suite's programs put on each other's command lines besides those of their own Parts.
namespace common {

// After tunedesk's virus page number ("tunedesk.exe 8 /schedule"): the agent opens the page for a
// scheduled scan, which the page then starts by itself.
inline constexpr const char* kScheduledScanArgument = "/schedule";

// The agent's only argument when the desktop starts it at log-in (its autostart entry): a start at
// log-on, as "/boot" from the Run value is, made only when the machine's Run value asks for the
// agent, so the settings page's "start with Windows" decides on the Linux side as well.
inline constexpr const char* kDesktopAutostartArgument = "/autostart";

}  // namespace common
