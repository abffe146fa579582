#pragma once
// When the schedule calls for a virus scan, the agent opens tunedesk on its virus page (page 8),
// once for each scheduled moment. A moment that passed while the agent was not running (the computer
// was off) is made up for at the agent's next start, once however many were missed; a schedule that
// was just set counts from the minute it was set in, so setting one never starts a scan for moments
// before it.
//
// The last moment handled is kept in InstallDir\ScheduledScan.dat with the schedule it was handled
// for: one line "<seconds since 1970> <monthly><weekly><daily> <day of month> <day of week> <hour>
// <minute>", written beside and renamed over. When it cannot be written, the agent still starts each
// scan once per run.
#include <ctime>
#include <optional>
#include <string>

#include "sentinel/schedule_record.h"

namespace sentinel {

// The latest moment at or before `now` (local time) that the schedule names; nullopt when it names
// none (no flag set, or an hour, minute or day out of range). The monthly flag wins over the weekly
// one and that over the daily one, as the record is read. A day of the month past the month's end
// means the month's last day.
std::optional<std::time_t> LastScheduledMoment(const ScanSchedule& schedule, std::time_t now);

class ScheduledScan {
 public:
  explicit ScheduledScan(std::string installDir);

  // True when a scan is due now: the schedule names a moment at or before `now` that has not been
  // handled. The moment then counts as handled. `schedule` nullopt: no schedule is set.
  bool Due(const std::optional<ScanSchedule>& schedule, std::time_t now);

  // InstallDir (with or without its backslash) and "ScheduledScan.dat".
  static std::string StampPath(const std::string& installDir);

 private:
  struct Stamp {
    std::time_t handled = 0;
    std::optional<ScanSchedule> schedule;
  };
  void Load();
  void Save();

  std::string path_;
  bool loaded_ = false;
  Stamp stamp_;
};

}  // namespace sentinel
