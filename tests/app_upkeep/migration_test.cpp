/*
 * Checks how upkeep.MigrateAndLoadFlags treats the protected configuration database
 * db/TeskarunConf.xdb. An older database, one without a conf_value of 1 in row 100, is migrated
 * once, after which no db/conf.new or temp/conf.gdb is left behind. Later calls leave the file
 * byte for byte as it was. The returned flags come from the config rows in conf_no order. A
 * missing or unreadable file, a failing statement or a failing rename each leave the protected
 * file unchanged. After a failed rename, the next call still migrates.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/protected_db/protected_file.h"
#include "platform/files.h"
#include "tests/app_upkeep/upkeep_fixture.h"
#include "tests/support/scratch_folder.h"

namespace upkeeptest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A configuration database of an earlier version: flags, no marker, no update history.
const char* const kOlderConfiguration =
    "CREATE TABLE config(conf_no INTEGER PRIMARY KEY, conf_value INTEGER NOT NULL);"
    "INSERT INTO config VALUES(1, 1); INSERT INTO config VALUES(2, 0); INSERT INTO config VALUES(3, 1);"
    "CREATE TABLE scan_schedule(month_flag INTEGER NOT NULL, week_flag INTEGER NOT NULL, day_flag INTEGER NOT NULL,"
    " arg INTEGER NOT NULL, time VARCHAR(4) NOT NULL);";

using Migration = UpkeepTest;

// The first call migrates: config rows 1 to 3 give the first three flags {1, 0, 1} and the other
// five stay 0, one healed_history row is added, row 100 is set to 1 and sysupdate is left empty.
// The second call only reads: the flags are the same, the bytes are the same and there is still
// exactly one history row.
TEST_F(Migration, AnOlderDatabaseIsMigratedOnceThroughTheReplacementFile) {
  WriteConfiguration(kOlderConfiguration);

  const app::MigrationOutcome first = upkeep.MigrateAndLoadFlags(ShippedMigrationSql());
  EXPECT_TRUE(first.configurationRead);
  EXPECT_TRUE(first.migrated);
  EXPECT_EQ(first.flags, (app::OptionFlagTable{1, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_THAT(QueryConfiguration("SELECT * FROM healed_history;"), ElementsAre("8431|-1|2005-10-04 13:50:00"));
  EXPECT_THAT(QueryConfiguration("SELECT conf_value FROM config WHERE conf_no = 100;"), ElementsAre("1"));
  EXPECT_THAT(QueryConfiguration("SELECT count(*) FROM sysupdate;"), ElementsAre("0"));
  EXPECT_FALSE(fs::exists(Installed("db/conf.new")));
  EXPECT_FALSE(fs::exists(Installed("temp/conf.gdb")));

  const std::string migrated = ConfigurationBytes();
  const app::MigrationOutcome second = upkeep.MigrateAndLoadFlags(ShippedMigrationSql());
  EXPECT_TRUE(second.configurationRead);
  EXPECT_FALSE(second.migrated);
  EXPECT_EQ(second.flags, first.flags);  // the marker row is not a flag
  EXPECT_EQ(ConfigurationBytes(), migrated) << "a migrated database is not rewritten";
  EXPECT_THAT(QueryConfiguration("SELECT count(*) FROM healed_history;"), ElementsAre("1"));
}

// A database built from the shipped TeskarunConf.sql already counts as current, so it is read but
// not rewritten; its fifth flag is 1.
TEST_F(Migration, TheInstalledDatabaseIsCurrentAndKeptAsItIs) {
  WriteConfiguration(ShippedSql("TeskarunConf.sql"));
  const std::string installed = ConfigurationBytes();
  const app::MigrationOutcome outcome = upkeep.MigrateAndLoadFlags(ShippedMigrationSql());
  EXPECT_TRUE(outcome.configurationRead);
  EXPECT_FALSE(outcome.migrated);
  EXPECT_EQ(outcome.flags, (app::OptionFlagTable{1, 0, 1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(ConfigurationBytes(), installed);
}

// Traced: sorted by conf_no, the rows are 1 ('0'), 2 ('1'), 3 (1), 7 ('1'), 8 (0), 9 (0), 50 (1),
// 60 (1), then 100, 110 and 120. That gives {0, 1, 1, 1, 0, 0, 1, 1}, so text and integer values
// both count, and gaps in conf_no don't leave holes.
TEST_F(Migration, FlagsComeFromTheRowsInOrderOfConfNoUpToTheEighth) {
  // Rows given out of order, values as text and as numbers, the marker between the flags, ten flags.
  WriteConfiguration(
      "CREATE TABLE config(conf_no INTEGER, conf_value);"
      "INSERT INTO config VALUES(120, 1); INSERT INTO config VALUES(100, '1'); INSERT INTO config VALUES(7, '1');"
      "INSERT INTO config VALUES(1, '0'); INSERT INTO config VALUES(3, 1); INSERT INTO config VALUES(2, '1');"
      "INSERT INTO config VALUES(9, 0); INSERT INTO config VALUES(8, 0); INSERT INTO config VALUES(50, 1);"
      "INSERT INTO config VALUES(60, 1); INSERT INTO config VALUES(110, 1);");
  const app::MigrationOutcome outcome = upkeep.MigrateAndLoadFlags(ShippedMigrationSql());
  EXPECT_FALSE(outcome.migrated);
  // conf_no 1, 2, 3, 7, 8, 9, 50, 60; 110 and 120 are beyond the eighth.
  EXPECT_EQ(outcome.flags, (app::OptionFlagTable{0, 1, 1, 1, 0, 0, 1, 1}));
}

// Row 100 being present is not enough: with the value 0 the database still migrates, and
// afterwards the row holds 1.
TEST_F(Migration, AZeroMarkerMigrates) {
  WriteConfiguration(std::string(kOlderConfiguration) + "INSERT INTO config VALUES(100, 0);");
  EXPECT_TRUE(upkeep.MigrateAndLoadFlags(ShippedMigrationSql()).migrated);
  EXPECT_THAT(QueryConfiguration("SELECT conf_value FROM config WHERE conf_no = 100;"), ElementsAre("1"));
}

// With no file, the call creates nothing. With a file that is not protected, the call keeps it
// unchanged. In both cases configurationRead is false and the flags stay all zero.
TEST_F(Migration, WithoutAReadableDatabaseNothingIsWrittenAndTheFlagsStayZero) {
  struct Case {
    const char* label;
    const char* content;  // nullptr: no file
  };
  for (const Case& c : {Case{"missing", nullptr}, Case{"not a protected file", "plain text, not enciphered"}}) {
    if (c.content) testsupport::writeFile(Installed("db/TeskarunConf.xdb"), c.content);
    const app::MigrationOutcome outcome = upkeep.MigrateAndLoadFlags(ShippedMigrationSql());
    EXPECT_FALSE(outcome.configurationRead) << c.label;
    EXPECT_FALSE(outcome.migrated) << c.label;
    EXPECT_EQ(outcome.flags, app::OptionFlagTable{}) << c.label;
    EXPECT_EQ(fs::exists(Installed("db/TeskarunConf.xdb")), c.content != nullptr) << c.label;
    if (c.content) {
      EXPECT_EQ(ConfigurationBytes(), c.content) << c.label;
    }
    EXPECT_FALSE(fs::exists(Installed("temp/conf.gdb"))) << c.label;
  }
}

// There are three failure points: a database without a config table, a first statement
// (bringLayoutUpToDate) that does not parse, and a second statement (recordMarker) that writes to
// a missing table. Each one must leave the bytes as they were and leave neither temporary file
// behind.
TEST_F(Migration, ADatabaseErrorLeavesTheProtectedFileAsItWas) {
  struct Case {
    const char* label;
    std::string configuration;
    app::MigrationSql sql;
  };
  const std::vector<Case> cases = {
      {"no config table", "CREATE TABLE sysupdate(up_no INTEGER);", ShippedMigrationSql()},
      {"a failing statement of 4998",
       kOlderConfiguration,
       {"CREATE TABLE broken(", ShippedMigrationSql().recordMarker}},
      {"a failing statement of 4999",
       kOlderConfiguration,
       {ShippedMigrationSql().bringLayoutUpToDate, "INSERT INTO nowhere VALUES(1);"}},
  };
  for (const Case& c : cases) {
    WriteConfiguration(c.configuration);
    const std::string before = ConfigurationBytes();
    EXPECT_FALSE(upkeep.MigrateAndLoadFlags(c.sql).migrated) << c.label;
    EXPECT_EQ(ConfigurationBytes(), before) << c.label;
    EXPECT_FALSE(fs::exists(Installed("temp/conf.gdb"))) << c.label;
    EXPECT_FALSE(fs::exists(Installed("db/conf.new"))) << c.label;
  }
}

// The first rename is made to fail, so the old database stays. The replacement at ReplacementPath
// must still unprotect into a whole database. The next call migrates and removes conf.new, leaving
// only one history row.
TEST_F(Migration, AFailedRenameKeepsTheOldDatabaseAndTheNextStartMigrates) {
  WriteConfiguration(kOlderConfiguration);
  const std::string before = ConfigurationBytes();
  platform::faults::failNext(platform::faults::FileOperation::Move, platform::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(upkeep.MigrateAndLoadFlags(ShippedMigrationSql()).migrated);
  EXPECT_EQ(ConfigurationBytes(), before);
  // The migrated database was written whole beside it, under conf.new.
  testsupport::ScratchFolder scratch;
  ASSERT_EQ(common::UnprotectFile(upkeep.ReplacementPath(), (scratch / "conf.db").string()),
            common::UnprotectOutcome::Written);

  EXPECT_TRUE(upkeep.MigrateAndLoadFlags(ShippedMigrationSql()).migrated);
  EXPECT_THAT(QueryConfiguration("SELECT count(*) FROM healed_history;"), ElementsAre("1"));
  EXPECT_FALSE(fs::exists(Installed("db/conf.new")));
}

// Only checks that migration succeeds once the temp folder has been removed.
TEST_F(Migration, AMissingTemporaryFolderIsCreated) {
  fs::remove(Installed("temp"));
  WriteConfiguration(kOlderConfiguration);
  EXPECT_TRUE(upkeep.MigrateAndLoadFlags(ShippedMigrationSql()).migrated);
}

// Compares the name and SQL of every table in a migrated older database with those in a freshly
// installed one, both ordered by name.
TEST_F(Migration, TheMigrationLeavesTheInstalledLayout) {
  // Migrating an older database gives the tables of the installed one, with the same definitions.
  WriteConfiguration(kOlderConfiguration);
  ASSERT_TRUE(upkeep.MigrateAndLoadFlags(ShippedMigrationSql()).migrated);
  const std::vector<std::string> migrated =
      QueryConfiguration("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name;");
  WriteConfiguration(ShippedSql("TeskarunConf.sql"));
  EXPECT_EQ(QueryConfiguration("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name;"), migrated);
}

}  // namespace
}  // namespace upkeeptest
