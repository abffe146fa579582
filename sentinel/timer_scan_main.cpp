// teskarun-schedule-check: whether the host's timer runs the scheduled scan now (sentinel/timer_scan.h).
#include <ctime>
#include <iostream>

#include "common/command_line/command_line.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "sentinel/timer_scan.h"

namespace {

// The exit codes as systemd's ExecCondition= reads them: 0 go on to the scan, 1 to 254 skip it
// (not a failure), 255 fail the service.
constexpr int kScan = 0;
constexpr int kNoScan = 1;
constexpr int kError = 255;

const char* const kUsage = R"(Usage:
  teskarun-schedule-check
  teskarun-schedule-check --help

Says whether the scan schedule of the machine in $WINEPREFIX (default ~/.wine) calls for a scan
now, for the timer teskarun-scheduled-scan.timer, which then runs teskarun-scan as the virus
page's scheduled scan does. A scan is due when the schedule set on the settings page names a
moment that has not been handled yet and the agent (sentinel.exe) is not running on the machine:
the agent starts the schedule's scans itself. The moment then counts as handled, for the agent
too (InstallDir\ScheduledScan.dat).

Exit status: 0 a scan is due, 1 no scan now (the agent runs, no schedule is set, or no moment is
waiting), 255 error (no machine, a configuration database that cannot be read, no folder for the
machine's data, wrong usage).
)";

}  // namespace

// Order: arguments, then the prefix, then the install folder, then the decision; each earlier
// failure exits with kError before the schedule is read.
int main(int argc, char** argv) {
  try {
    common::CommandLine line(false);
    line.Flag("--help").Read(argc, argv);
    // Shown help ends the run here, before the prefix or schedule is looked at.
    if (line.ShowsHelp(kUsage)) return kScan;
  } catch (const common::UsageError& error) {
    common::ShowUsageError("teskarun-schedule-check", error, kUsage);
    return kError;
  }
  // An unusable prefix is an error, not a skip, so the service shows as failed.
  if (const std::string missing = platform::missingPrefixText(); !missing.empty()) {
    std::cerr << "teskarun-schedule-check: " << missing << '\n';
    return kError;
  }
  const std::string installDir = platform::installDir();
  // Without the machine's own folder no handled moment could be recorded: every wake-up would scan.
  if (!platform::installDirProblem().empty()) return kError;
  // The current time is taken once and passed down, so the schedule and the stamp are judged
  // against one instant.
  switch (sentinel::DecideTimerScan(installDir, std::time(nullptr))) {
    // Each decision prints its reason, so every wake-up leaves a line saying why it scanned or
    // not.
    case sentinel::TimerScanDecision::Due: std::cout << "a scheduled scan is due\n"; return kScan;
    case sentinel::TimerScanDecision::AgentRuns:
      std::cout << "the agent runs: it starts the scheduled scans itself\n";
      return kNoScan;
    case sentinel::TimerScanDecision::NoSchedule: std::cout << "no scan schedule is set\n"; return kNoScan;
    case sentinel::TimerScanDecision::NotDue: std::cout << "no scheduled scan is due\n"; return kNoScan;
    // Unreadable is the one decision reported on stderr, with 255 failing the service.
    case sentinel::TimerScanDecision::Unreadable:
      std::cerr << "teskarun-schedule-check: the scan schedule in " << installDir
                << "\\DB\\TeskarunConf.xdb cannot be read\n";
      return kError;
  }
  // Reached only for a value outside the enumerators; every listed decision returns above.
  return kError;
}
