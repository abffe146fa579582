#pragma once
// The agent's copy of the scan schedule that tunedesk's settings page keeps in the table
// scan_schedule of DB\TeskarunConf.xdb, reloaded when tunedesk posts WM_AGENT_RELOAD_SCHEDULE.
#include <mutex>
#include <string>

namespace sentinel {

struct ScanSchedule {
  bool monthly = false, weekly = false, daily = false;
  int dayOfMonth = 0;  // written only by a monthly row
  int dayOfWeek = 0;   // 0 Sunday .. 6 Saturday, written only by a weekly row
  int hour = 0, minute = 0;
  bool operator==(const ScanSchedule&) const = default;
};

// What a reload found.
enum class ScheduleReload {
  Unreadable,  // the database could not be opened or read
  NoTable,     // it has no table scan_schedule
  NoRow,       // the table is empty: no schedule is set
  Read,        // the first row was taken
};

class ScanScheduleRecord {
 public:
  // All fields zero until the first reload.
  explicit ScanScheduleRecord(std::string installDir);

  // Reads the first row of scan_schedule from InstallDir\DB\TeskarunConf.xdb (a protected file,
  // never written back) into the record under its lock. The flags are set from the row; the day of
  // month only by a monthly row, the day of week only by a weekly one; hour and minute from the
  // first two and the next two characters of `time` (leading digits, 0 when none). A row not found
  // or any error leaves every field as it was. Never raises.
  ScheduleReload Reload();

  // The fields, read under the same lock.
  ScanSchedule Values() const;

  // InstallDir, a backslash when it has none at its end, and "DB\TeskarunConf.xdb".
  static std::string DatabasePath(const std::string& installDir);

 private:
  std::string installDir_;
  mutable std::mutex lock_;
  ScanSchedule values_;
};

}  // namespace sentinel
