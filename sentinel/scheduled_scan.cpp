/*
 * Finds the latest moment a scan schedule names at or before a time, and keeps the last moment
 * handled, with its schedule, in a stamp file. Due loads the stamp on its first call only,
 * restarts the handled moment whenever the schedule it is given differs from the stored one, then
 * compares LastScheduledMoment against it and saves each change.
 */
#include "sentinel/scheduled_scan.h"

#include <algorithm>
#include <sstream>

#include "platform/files.h"
#include "platform/windows_path.h"

namespace sentinel {

namespace {

constexpr const char* kStampFileName = "ScheduledScan.dat";
constexpr int kDaysInWeek = 7;

bool ValidTime(const ScanSchedule& schedule) {
  return schedule.hour >= 0 && schedule.hour <= 23 && schedule.minute >= 0 && schedule.minute <= 59;
}

// The local moment of the given day (as mktime normalises it) at the schedule's hour and minute.
std::time_t MomentOn(std::tm day, const ScanSchedule& schedule) {
  day.tm_hour = schedule.hour;
  day.tm_min = schedule.minute;
  day.tm_sec = 0;
  // -1 lets mktime work out whether summer time holds on that date, so the moment keeps the
  // schedule's wall-clock hour on either side of a change.
  day.tm_isdst = -1;
  return std::mktime(&day);
}

// Example: February (1) of 2024 (124) asks for day 0 of March, which mktime turns into February
// 29, so 29 comes back.
int DaysInMonth(int year, int month) {  // month 0..11, year since 1900
  std::tm first{};
  first.tm_year = month == 11 ? year + 1 : year;
  first.tm_mon = (month + 1) % 12;
  first.tm_mday = 0;  // the day before the next month's first: this month's last
  first.tm_hour = 12;
  first.tm_isdst = -1;
  std::mktime(&first);
  return first.tm_mday;
}

// Bools stream as 1 or 0, so a weekly schedule for Tuesday 02:30 gives "010 0 2 2 30", the
// three-character flags token Load expects.
std::string ScheduleText(const ScanSchedule& schedule) {
  std::ostringstream text;
  text << schedule.monthly << schedule.weekly << schedule.daily << ' ' << schedule.dayOfMonth << ' '
       << schedule.dayOfWeek << ' ' << schedule.hour << ' ' << schedule.minute;
  return text.str();
}

}  // namespace

std::optional<std::time_t> LastScheduledMoment(const ScanSchedule& schedule, std::time_t now) {
  if (!ValidTime(schedule)) return std::nullopt;
  std::tm today{};
  localtime_r(&now, &today);
  if (schedule.monthly) {
    if (schedule.dayOfMonth < 1 || schedule.dayOfMonth > 31) return std::nullopt;
    // This month first, then the previous one: day 31 at 14:00 on February 10 of a leap year tries
    // February 29 14:00, which is after now, then January 31 14:00, which is returned.
    for (int monthsBack = 0; monthsBack <= 1; ++monthsBack) {
      std::tm day{};
      day.tm_year = today.tm_year;
      day.tm_mon = today.tm_mon - monthsBack;
      if (day.tm_mon < 0) {
        day.tm_mon += 12;
        --day.tm_year;
      }
      day.tm_mday = std::min(schedule.dayOfMonth, DaysInMonth(day.tm_year, day.tm_mon));
      const std::time_t moment = MomentOn(day, schedule);
      if (moment != -1 && moment <= now) return moment;
    }
    return std::nullopt;
  }
  if (schedule.weekly) {
    if (schedule.dayOfWeek < 0 || schedule.dayOfWeek >= kDaysInWeek) return std::nullopt;
    // Eight candidates, from today back to the same weekday a week ago, since today's moment may
    // still lie after now.
    for (int daysBack = 0; daysBack <= kDaysInWeek; ++daysBack) {
      std::tm day = today;
      day.tm_mday -= daysBack;
      const std::time_t moment = MomentOn(day, schedule);
      std::tm shown{};
      // The weekday is read from the moment mktime normalised, so a day carried into the previous
      // month needs no arithmetic here.
      localtime_r(&moment, &shown);
      if (moment != -1 && moment <= now && shown.tm_wday == schedule.dayOfWeek) return moment;
    }
    return std::nullopt;
  }
  if (schedule.daily) {
    for (int daysBack = 0; daysBack <= 1; ++daysBack) {
      std::tm day = today;
      day.tm_mday -= daysBack;
      const std::time_t moment = MomentOn(day, schedule);
      if (moment != -1 && moment <= now) return moment;
    }
  }
  return std::nullopt;
}

ScheduledScan::ScheduledScan(std::string installDir) : path_(StampPath(installDir)) {}

std::string ScheduledScan::StampPath(const std::string& installDir) {
  return platform::joinPath(installDir, kStampFileName);
}

bool ScheduledScan::Due(const std::optional<ScanSchedule>& schedule, std::time_t now) {
  Load();
  // The defaulted == decides: nullopt matches nullopt, and a change to any field counts as a new
  // schedule.
  if (schedule != stamp_.schedule) {
    // A schedule set (or changed, or removed) now: moments before the current minute do not count.
    stamp_.schedule = schedule;
    // Example: now 1000000030 gives handled 999999999, so a moment at 1000000000, the start of the
    // current minute, is still due.
    stamp_.handled = now - now % 60 - 1;
    Save();
  }
  if (!schedule) return false;
  const std::optional<std::time_t> moment = LastScheduledMoment(*schedule, now);
  if (!moment || *moment <= stamp_.handled) return false;
  // Storing now rather than the moment marks every moment up to now handled, so several missed
  // moments lead to one scan.
  stamp_.handled = now;
  Save();
  return true;
}

void ScheduledScan::Load() {
  // The file is read once per object; later calls work from stamp_ in memory.
  if (loaded_) return;
  loaded_ = true;
  const std::optional<std::string> text = platform::readWholeFile(path_);
  if (!text) return;
  std::istringstream fields(*text);
  long long handled = 0;
  std::string flags;
  ScanSchedule schedule;
  // A malformed line, or a flags token not three characters long, leaves the default stamp, which
  // has no schedule.
  if (!(fields >> handled >> flags >> schedule.dayOfMonth >> schedule.dayOfWeek >> schedule.hour >> schedule.minute) ||
      flags.size() != 3)
    return;
  schedule.monthly = flags[0] == '1';
  schedule.weekly = flags[1] == '1';
  schedule.daily = flags[2] == '1';
  stamp_.handled = static_cast<std::time_t>(handled);
  stamp_.schedule = schedule;
}

void ScheduledScan::Save() {
  // No schedule: the handled moment alone says nothing, and a schedule set later counts as new.
  const std::string text = stamp_.schedule ? std::to_string(static_cast<long long>(stamp_.handled)) + " " +
                                                 ScheduleText(*stamp_.schedule) + "\r\n"
                                           : std::string();
  platform::writeWholeFile(path_, text);
}

}  // namespace sentinel
