#pragma once
// The scheduled scan while the agent is not running. On the host a systemd user timer (packaging/
// systemd) wakes every few minutes and asks the check below whether to scan; it scans only when the
// suite's own schedule (the settings page's, table scan_schedule) names a moment that has not been
// handled and no agent runs on the machine to start the scan itself. The moment then counts as
// handled in the stamp the agent keeps (InstallDir\ScheduledScan.dat, see scheduled_scan.h), so the
// agent and the timer never both scan one moment, a moment missed while the computer was off is made
// up once, and a schedule just set does not scan for moments before it.
#include <ctime>
#include <string>

namespace sentinel {

enum class TimerScanDecision {
  Due,         // scan now: the moment counts as handled from here on
  AgentRuns,   // the agent's window is there: it starts the schedule's scans
  NoSchedule,  // no schedule is set (no database, no table, no row)
  NotDue,      // no moment of the schedule is waiting
  Unreadable,  // the configuration database cannot be read
};

TimerScanDecision DecideTimerScan(const std::string& installDir, std::time_t now);

}  // namespace sentinel
