// The agent's schedule record and when the scheduled scan is due.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "common/protected_db/protected_db.h"
#include "platform/files.h"
#include "sentinel/schedule_record.h"
#include "sentinel/scheduled_scan.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using sentinel::ScanSchedule;
using sentinel::ScheduleReload;

// Each test gets its own TemporaryPrefix and a record bound to kInstallDir. SetUp creates the
// folder that holds the database file.
class ScheduleRecordTest : public ::testing::Test {
 protected:
  static constexpr const char* kInstallDir = "C:\\Teskarun\\";
  void SetUp() override { fs::create_directories(prefix.onDriveC("Teskarun/db")); }

  // The configuration database with a scan_schedule table holding the rows (none: no table).
  void WriteTable(const std::vector<std::string>& rows, bool withTable = true) const {
    // Removing the file first makes each call build a fresh database, so rows from an earlier call
    // never remain.
    fs::remove(prefix.onDriveC("Teskarun/db/TeskarunConf.xdb"));
    common::CProtectedDB database(sentinel::ScanScheduleRecord::DatabasePath(kInstallDir), true);
    // The config table is always created. With withTable false the database exists but lacks
    // scan_schedule, which Reload reports as NoTable.
    database.Database().ExecuteUpdate("CREATE TABLE config(conf_no INTEGER PRIMARY KEY, conf_value INTEGER NOT NULL);");
    if (!withTable) return;
    database.Database().ExecuteUpdate(
        "CREATE TABLE scan_schedule(month_flag INTEGER, week_flag INTEGER, day_flag INTEGER,"
        " arg INTEGER, time VARCHAR(4));");
    // Each row is pasted as an SQL value list in column order: month_flag, week_flag, day_flag,
    // arg, time.
    for (const std::string& row : rows)
      database.Database().ExecuteUpdate("INSERT INTO scan_schedule VALUES(" + row + ");");
  }

  testsupport::TemporaryPrefix prefix;
  sentinel::ScanScheduleRecord record{kInstallDir};
};

// ScanSchedule's fields are in order: monthly, weekly and daily flags, day of month, weekday,
// hour, minute. arg goes to the day of month for a monthly row and to the weekday for a weekly
// row. In the time text the first two characters give the hour and the next two the minute, each
// read from its leading digits: '123456' gives 12 and 34. The second row, '2359', must never show.
TEST_F(ScheduleRecordTest, TheFirstRowIsReadAsTheSettingsPageWritesIt) {
  struct Case {
    std::string row;
    ScanSchedule expected;
  };
  const Case cases[] = {
      {"1, 0, 0, 15, '0930'", {true, false, false, 15, 0, 9, 30}},
      {"0, 1, 0, 6, '2105'", {false, true, false, 0, 6, 21, 5}},
      {"0, 0, 1, 0, '0000'", {false, false, true, 0, 0, 0, 0}},
      // Texts that do not start with digits give 0; only two characters count for each.
      {"0, 0, 1, 0, 'xy30'", {false, false, true, 0, 0, 0, 30}},
      {"0, 0, 1, 0, '7'", {false, false, true, 0, 0, 7, 0}},
      {"0, 0, 1, 0, ''", {false, false, true, 0, 0, 0, 0}},
      {"0, 0, 1, 0, '123456'", {false, false, true, 0, 0, 12, 34}},
      {"0, 0, 1, 0, NULL", {false, false, true, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // A fresh record per case matters because values a reload does not set keep whatever an
    // earlier case left.
    sentinel::ScanScheduleRecord fresh(kInstallDir);
    WriteTable({c.row, "0, 0, 1, 0, '2359'"});
    EXPECT_EQ(fresh.Reload(), ScheduleReload::Read);
    EXPECT_EQ(fresh.Values(), c.expected);
  }
}

// A reload that finds no row or no table reports so and leaves Values untouched. A file that is
// not a protected database and a missing file report something other than Read, and the values
// also stay.
TEST_F(ScheduleRecordTest, WhatAReloadDoesNotFindKeepsThePreviousValues) {
  WriteTable({"1, 0, 0, 15, '0930'"});
  ASSERT_EQ(record.Reload(), ScheduleReload::Read);
  const ScanSchedule monthly{true, false, false, 15, 0, 9, 30};

  WriteTable({});
  EXPECT_EQ(record.Reload(), ScheduleReload::NoRow);
  EXPECT_EQ(record.Values(), monthly);

  WriteTable({}, false);
  EXPECT_EQ(record.Reload(), ScheduleReload::NoTable);
  EXPECT_EQ(record.Values(), monthly);

  // A file that is no protected database reads as an empty one.
  testsupport::writeFile(prefix.onDriveC("Teskarun/db/TeskarunConf.xdb"), "not a protected database at all");
  EXPECT_NE(record.Reload(), ScheduleReload::Read);
  EXPECT_EQ(record.Values(), monthly);

  fs::remove(prefix.onDriveC("Teskarun/db/TeskarunConf.xdb"));
  EXPECT_NE(record.Reload(), ScheduleReload::Read);
  EXPECT_EQ(record.Values(), monthly);
}

// Traced: the monthly row sets day of month 21. The weekly row sets weekday 3 and 02:00 but keeps
// 21. The daily row changes only the flags and the time, keeping both 21 and 3.
TEST_F(ScheduleRecordTest, ADailyOrWeeklyRowLeavesTheDayFieldsItDoesNotName) {
  WriteTable({"1, 0, 0, 21, '0100'"});
  record.Reload();
  WriteTable({"0, 1, 0, 3, '0200'"});
  record.Reload();
  EXPECT_EQ(record.Values(), (ScanSchedule{false, true, false, 21, 3, 2, 0}));
  WriteTable({"0, 0, 1, 0, '0930'"});
  record.Reload();
  EXPECT_EQ(record.Values(), (ScanSchedule{false, false, true, 21, 3, 9, 30}));
}

// Exactly one backslash joins the install directory and "DB", whether or not the directory already
// ends in one.
TEST(ScheduleDatabasePath, OneBackslashBeforeTheDatabaseFolder) {
  EXPECT_EQ(sentinel::ScanScheduleRecord::DatabasePath("C:\\Teskarun\\"), "C:\\Teskarun\\DB\\TeskarunConf.xdb");
  EXPECT_EQ(sentinel::ScanScheduleRecord::DatabasePath("C:\\Teskarun"), "C:\\Teskarun\\DB\\TeskarunConf.xdb");
}

// ---- when a scan is due ------------------------------------------------------------------------

std::time_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
  // tm_isdst -1 lets mktime decide daylight saving, so the helper gives the local wall-clock
  // moment named.
  std::tm moment{};
  moment.tm_year = year - 1900;
  moment.tm_mon = month - 1;
  moment.tm_mday = day;
  moment.tm_hour = hour;
  moment.tm_min = minute;
  moment.tm_sec = second;
  moment.tm_isdst = -1;
  return std::mktime(&moment);
}

ScanSchedule Daily(int hour, int minute) { return {false, false, true, 0, 0, hour, minute}; }
ScanSchedule Weekly(int day, int hour, int minute) { return {false, true, false, 0, day, hour, minute}; }
ScanSchedule Monthly(int day, int hour, int minute) { return {true, false, false, day, 0, hour, minute}; }

// Now is Wednesday, weekday 3 with Sunday as 0. A moment equal to now counts. Monthly takes
// precedence over weekly, and weekly over daily. A day of month past the month's end falls on its
// last day, so 31 gives February 28 in 2025. Hour outside 0-23, minute outside 0-59, weekday
// outside 0-6 or day outside 1-31 gives nullopt.
TEST(LastScheduledMoment, TheLatestMomentAtOrBeforeNow) {
  // Wednesday 2025-03-12 10:00
  const std::time_t now = Local(2025, 3, 12, 10, 0);
  struct Case {
    const char* name;
    ScanSchedule schedule;
    std::optional<std::time_t> expected;
  };
  const Case cases[] = {
      {"daily, earlier today", Daily(9, 30), Local(2025, 3, 12, 9, 30)},
      {"daily, this very minute", Daily(10, 0), Local(2025, 3, 12, 10, 0)},
      {"daily, later today: yesterday's", Daily(23, 59), Local(2025, 3, 11, 23, 59)},
      {"weekly on Wednesday, earlier", Weekly(3, 8, 0), Local(2025, 3, 12, 8, 0)},
      {"weekly on Wednesday, later: a week ago", Weekly(3, 11, 0), Local(2025, 3, 5, 11, 0)},
      {"weekly on Sunday", Weekly(0, 12, 0), Local(2025, 3, 9, 12, 0)},
      {"weekly on Saturday", Weekly(6, 21, 5), Local(2025, 3, 8, 21, 5)},
      {"monthly on the 1st", Monthly(1, 0, 0), Local(2025, 3, 1, 0, 0)},
      {"monthly on the 15th: last month's", Monthly(15, 9, 0), Local(2025, 2, 15, 9, 0)},
      {"monthly on the 31st in a month after February: February's last day", Monthly(31, 9, 0),
       Local(2025, 2, 28, 9, 0)},
      {"monthly wins over weekly and daily", {true, true, true, 12, 0, 9, 0}, Local(2025, 3, 12, 9, 0)},
      {"weekly wins over daily", {false, true, true, 0, 1, 9, 0}, Local(2025, 3, 10, 9, 0)},
      {"no flag", {false, false, false, 12, 3, 9, 0}, std::nullopt},
      {"hour 24", Daily(24, 0), std::nullopt},
      {"minute 60", Daily(9, 60), std::nullopt},
      {"negative hour", Daily(-1, 0), std::nullopt},
      {"weekday 7", Weekly(7, 9, 0), std::nullopt},
      {"day of month 0", Monthly(0, 9, 0), std::nullopt},
      {"day of month 32", Monthly(32, 9, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentinel::LastScheduledMoment(c.schedule, now), c.expected);
  }
  // Across the year's end.
  EXPECT_EQ(sentinel::LastScheduledMoment(Monthly(20, 9, 0), Local(2025, 1, 5, 9, 0)), Local(2024, 12, 20, 9, 0));
  // 2024 is a leap year, so from 1 March 00:00 the 29th lands on February 29.
  EXPECT_EQ(sentinel::LastScheduledMoment(Monthly(29, 9, 0), Local(2024, 3, 1, 0, 0)), Local(2024, 2, 29, 9, 0));
}

// The stamp file ScheduledScan.dat lives in Folder. It outlasts each ScheduledScan object within a
// test, which is how a restart is played.
class ScheduledScanTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Folder()); }
  static std::string InstallDir() { return "C:\\Teskarun\\"; }
  fs::path Folder() const { return prefix.onDriveC("Teskarun"); }
  testsupport::TemporaryPrefix prefix;
};

// The first call records when the schedule was set, and a moment before that is never due. Each
// moment is due at most once: 09:30:10 is true, but 09:30:25 and 18:00 are false until the next
// day's 09:30.
TEST_F(ScheduledScanTest, EachMomentOpensOneScanAndANewScheduleIgnoresMomentsBeforeIt) {
  sentinel::ScheduledScan scan(InstallDir());
  const std::time_t setAt = Local(2025, 3, 12, 10, 0, 30);
  // Set at 10:00:30 for 09:30 daily: this morning's moment came before it.
  EXPECT_FALSE(scan.Due(Daily(9, 30), setAt));
  EXPECT_FALSE(scan.Due(Daily(9, 30), Local(2025, 3, 13, 9, 29, 59)));
  EXPECT_TRUE(scan.Due(Daily(9, 30), Local(2025, 3, 13, 9, 30, 10)));
  EXPECT_FALSE(scan.Due(Daily(9, 30), Local(2025, 3, 13, 9, 30, 25)));  // once
  EXPECT_FALSE(scan.Due(Daily(9, 30), Local(2025, 3, 13, 18, 0)));
  EXPECT_TRUE(scan.Due(Daily(9, 30), Local(2025, 3, 14, 9, 31)));
  // A schedule set for the current minute runs in it.
  EXPECT_FALSE(scan.Due(std::nullopt, Local(2025, 3, 14, 11, 0)));
  EXPECT_TRUE(scan.Due(Daily(11, 5), Local(2025, 3, 14, 11, 5, 40)));
}

// 2025-03-31 is a Monday, so at 17:00 the latest moment is that day's 09:00, later than the
// stamped 3-10. The missed 3-17 and 3-24 fold into one scan. Daily(8, 0) differs from the stamped
// schedule, so it counts as set at 4-8 12:00, after that morning's 08:00.
TEST_F(ScheduledScanTest, MomentsMissedWhileNotRunningAreMadeUpOnceAtTheNextStart) {
  {
    sentinel::ScheduledScan first(InstallDir());
    first.Due(Weekly(1, 9, 0), Local(2025, 3, 3, 9, 0, 5));  // Monday: set then
    EXPECT_TRUE(first.Due(Weekly(1, 9, 0), Local(2025, 3, 10, 9, 0, 5)));
  }
  // Off for three weeks; the next start makes up one scan, not three.
  sentinel::ScheduledScan next(InstallDir());
  EXPECT_TRUE(next.Due(Weekly(1, 9, 0), Local(2025, 3, 31, 17, 0)));
  EXPECT_FALSE(next.Due(Weekly(1, 9, 0), Local(2025, 3, 31, 17, 1)));
  // Another schedule in the meantime counts as new: nothing missed.
  sentinel::ScheduledScan changed(InstallDir());
  EXPECT_FALSE(changed.Due(Daily(8, 0), Local(2025, 4, 8, 12, 0)));
}

// Clearing at 08:30 before the 09:00 moment, then setting again on 3-5, starts counting at 3-5
// 15:00. The restarted instance reads that same start from the stamp: 15:01 is not due, but 3-6
// 09:00 is.
TEST_F(ScheduledScanTest, ASchedulesRemovedAndSetAgainCountsFromItsNewStart) {
  sentinel::ScheduledScan scan(InstallDir());
  scan.Due(Daily(9, 0), Local(2025, 3, 1, 8, 0));
  EXPECT_FALSE(scan.Due(std::nullopt, Local(2025, 3, 1, 8, 30)));
  EXPECT_FALSE(scan.Due(Daily(9, 0), Local(2025, 3, 5, 15, 0)));
  sentinel::ScheduledScan afterRestart(InstallDir());
  EXPECT_FALSE(afterRestart.Due(Daily(9, 0), Local(2025, 3, 5, 15, 1)));
  EXPECT_TRUE(afterRestart.Due(Daily(9, 0), Local(2025, 3, 6, 9, 0)));
}

// A folder named like the stamp makes every write fail, yet the in-memory state still stops
// 09:00:30 from repeating 09:00.
TEST_F(ScheduledScanTest, AStampThatCannotBeKeptStillGivesOneScanPerMomentInThisRun) {
  // The stamp's name is taken by a folder: nothing can be written there.
  fs::create_directories(Folder() / "ScheduledScan.dat");
  sentinel::ScheduledScan scan(InstallDir());
  EXPECT_FALSE(scan.Due(Daily(9, 0), Local(2025, 3, 1, 8, 0)));
  EXPECT_TRUE(scan.Due(Daily(9, 0), Local(2025, 3, 1, 9, 0)));
  EXPECT_FALSE(scan.Due(Daily(9, 0), Local(2025, 3, 1, 9, 0, 30)));
}

// Any unreadable stamp is treated as none. At 3-1 12:00 the schedule counts as newly set after
// that day's 09:00, and the first due moment is 3-2 09:00.
TEST_F(ScheduledScanTest, ADamagedStampCountsAsNone) {
  for (const char* text : {"", "garbage", "12 0011 1 1 1 1", "-5 001 0 0 9", "\xEA\xB0\x80 001 0 0 9 0"}) {
    SCOPED_TRACE(text);
    testsupport::writeFile(Folder() / "ScheduledScan.dat", text);
    sentinel::ScheduledScan scan(InstallDir());
    EXPECT_FALSE(scan.Due(Daily(9, 0), Local(2025, 3, 1, 12, 0)));
    EXPECT_TRUE(scan.Due(Daily(9, 0), Local(2025, 3, 2, 9, 0)));
  }
}

}  // namespace
