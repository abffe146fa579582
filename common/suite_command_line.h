#pragma once
// Words the suite's programs put on each other's command lines besides those of their own Parts.
namespace common {

// After tunedesk's virus page number ("tunedesk.exe 8 /schedule"): the agent opens the page for a
// scheduled scan, which the page then starts by itself.
inline constexpr const char* kScheduledScanArgument = "/schedule";

}  // namespace common
