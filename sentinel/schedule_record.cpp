#include "sentinel/schedule_record.h"

#include <exception>

#include "common/protected_db/protected_db.h"

namespace sentinel {

namespace {

// atoi of at most two characters: leading white space and a sign, then digits; 0 when none.
int LeadingNumber(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) value = value * 10 + (text[at] - '0');
  return negative ? -value : value;
}

}  // namespace

ScanScheduleRecord::ScanScheduleRecord(std::string installDir) : installDir_(std::move(installDir)) {}

std::string ScanScheduleRecord::DatabasePath(const std::string& installDir) {
  const bool endsInSeparator = !installDir.empty() && installDir.back() == '\\';
  return installDir + (endsInSeparator ? "" : "\\") + "DB\\TeskarunConf.xdb";
}

ScheduleReload ScanScheduleRecord::Reload() {
  try {
    common::CProtectedDB database(DatabasePath(installDir_), false);
    // A file that cannot be deciphered opens as an empty database: that is no missing table.
    if (database.LastUnprotectOutcome() == common::UnprotectOutcome::NotDeciphered) return ScheduleReload::Unreadable;
    if (!database.Database().HasTable("scan_schedule")) return ScheduleReload::NoTable;
    CppSQLite3Query row =
        database.Database().ExecuteQuery("SELECT month_flag, week_flag, day_flag, arg, time FROM scan_schedule;");
    if (row.IsEof()) return ScheduleReload::NoRow;
    const bool monthly = row.GetInt(0) != 0, weekly = row.GetInt(1) != 0, daily = row.GetInt(2) != 0;
    const int argument = row.GetInt(3);
    const std::string time = row.GetString(4);
    std::lock_guard lock(lock_);
    values_.monthly = monthly;
    values_.weekly = weekly;
    values_.daily = daily;
    if (monthly)
      values_.dayOfMonth = argument;
    else if (weekly)
      values_.dayOfWeek = argument;
    values_.hour = LeadingNumber(time.substr(0, 2));
    values_.minute = LeadingNumber(time.size() > 2 ? time.substr(2, 2) : std::string());
    return ScheduleReload::Read;
  } catch (...) {
    // A missing or damaged database, or any database error: the record stays as it was.
    return ScheduleReload::Unreadable;
  }
}

ScanSchedule ScanScheduleRecord::Values() const {
  std::lock_guard lock(lock_);
  return values_;
}

}  // namespace sentinel
