/*
 * Decides the timer's scan from the agent window, the schedule database and the shared stamp, in
 * that order: a running agent or a missing database settles the answer before anything is read.
 */
#include "sentinel/timer_scan.h"

#include <optional>

#include "platform/files.h"
#include "platform/messages.h"
#include "sentinel/schedule_record.h"
#include "sentinel/scheduled_scan.h"
#include "tunedesk/app/settings/agent_settings.h"

namespace sentinel {

TimerScanDecision DecideTimerScan(const std::string& installDir, std::time_t now) {
  if (platform::findWindow(app::kAgentWindowClass, "")) return TimerScanDecision::AgentRuns;
  if (!platform::fileExists(ScanScheduleRecord::DatabasePath(installDir))) return TimerScanDecision::NoSchedule;
  ScanScheduleRecord record(installDir);
  std::optional<ScanSchedule> schedule;
  switch (record.Reload()) {
    case ScheduleReload::Unreadable: return TimerScanDecision::Unreadable;
    case ScheduleReload::NoTable: return TimerScanDecision::NoSchedule;
    case ScheduleReload::NoRow: break;  // the stamp still learns that no schedule is set
    case ScheduleReload::Read: schedule = record.Values(); break;
  }
  // Due runs before the answer is chosen, so a due moment is already marked handled when the
  // caller starts its scan.
  const bool due = ScheduledScan(installDir).Due(schedule, now);
  if (!schedule) return TimerScanDecision::NoSchedule;
  return due ? TimerScanDecision::Due : TimerScanDecision::NotDue;
}

}  // namespace sentinel
