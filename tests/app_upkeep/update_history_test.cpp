/*
 * Checks how the configuration upkeep turns hand-over files into sysupdate rows. Each file holds
 * exactly four lines (date, file, comment and version), which become one row in that column order.
 * RecordUpdateHistory numbers the rows after the table's highest up_no and writes the
 * configuration database anew. It deletes every file it recorded or found malformed, and reports
 * both row numbers (0 for none) and whether the database was replaced. The fixture builds the
 * database from SQL and reads it back as rows or as raw bytes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/app_upkeep/upkeep_fixture.h"
#include "tests/support/scratch_folder.h"

namespace upkeeptest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// An empty history table, in the column order the joined rows are compared in.
const char* const kUpdateHistory =
    "CREATE TABLE sysupdate(up_no INTEGER PRIMARY KEY, up_date VARCHAR(20), up_file VARCHAR(260),"
    " up_comment VARCHAR(260), up_version VARCHAR(30));";
// The databases' file ends its lines with CR LF and has a final line end, while the programs' file
// uses bare LF and has none. Both count as four lines and are stored without line ends.
const char* const kDatabasesLog = "2024-06-01\r\nTeskarunAV01.xdb\r\n바이러스 패턴 업데이트\r\n24.06.01\r\n";
const char* const kProgramsLog = "2024-06-02\nsentinel.exe\n실시간 감시 개선\n1.0.0.4";

const char* const kLatestRows = "SELECT * FROM sysupdate ORDER BY up_no;";

using UpdateHistory = UpkeepTest;

TEST_F(UpdateHistory, BothHandOverFilesGiveNAndNPlusOne) {
  // With six rows the highest up_no is 6, so the databases' row takes N = 7 and the programs' row
  // N + 1 = 8.
  WriteConfiguration(ShippedSql("TeskarunConf.sql"));  // six rows already
  testsupport::writeFile(Installed("db/DBLog.bin"), kDatabasesLog);
  testsupport::writeFile(Installed("ProgLog.bin"), kProgramsLog);

  const app::UpdateHistoryOutcome outcome = upkeep.RecordUpdateHistory();
  EXPECT_EQ(outcome.databasesRowNumber, 7);
  EXPECT_EQ(outcome.programsRowNumber, 8);
  EXPECT_TRUE(outcome.replaced);
  EXPECT_THAT(QueryConfiguration("SELECT * FROM sysupdate WHERE up_no > 6 ORDER BY up_no;"),
              ElementsAre("7|2024-06-01|TeskarunAV01.xdb|바이러스 패턴 업데이트|24.06.01",
                          "8|2024-06-02|sentinel.exe|실시간 감시 개선|1.0.0.4"));
  EXPECT_FALSE(fs::exists(Installed("db/DBLog.bin")));
  EXPECT_FALSE(fs::exists(Installed("ProgLog.bin")));
  EXPECT_FALSE(fs::exists(Installed("db/conf.new")));
}

TEST_F(UpdateHistory, AnEmptyHistoryStartsAtOneAndTheProgramsRowTakesNPlusOneAlone) {
  struct Case {
    const char* label;
    const char* databasesLog;  // nullptr: none
    const char* programsLog;
    std::vector<std::string> rowNumbers;
  };
  // On an empty table N is 1. The programs' row keeps N + 1 = 2 even when no databases' row takes
  // 1.
  const std::vector<Case> cases = {
      {"databases only", kDatabasesLog, nullptr, {"1"}},
      {"programs only", nullptr, kProgramsLog, {"2"}},
      {"both", kDatabasesLog, kProgramsLog, {"1", "2"}},
  };
  for (const Case& c : cases) {
    // Each case rebuilds the database, and the previous call has already deleted its hand-over
    // files, so every case starts alike.
    WriteConfiguration(kUpdateHistory);
    if (c.databasesLog) testsupport::writeFile(Installed("db/DBLog.bin"), c.databasesLog);
    if (c.programsLog) testsupport::writeFile(Installed("ProgLog.bin"), c.programsLog);
    EXPECT_TRUE(upkeep.RecordUpdateHistory().replaced) << c.label;
    EXPECT_EQ(QueryConfiguration("SELECT up_no FROM sysupdate ORDER BY up_no;"), c.rowNumbers) << c.label;
  }
}

TEST_F(UpdateHistory, AFileWithoutExactlyFourLinesIsDeletedUnrecorded) {
  WriteConfiguration(kUpdateHistory);
  const std::string before = ConfigurationBytes();
  // The contents are three lines, five lines, four lines followed by a blank fifth, and no line. A
  // single final line end adds no line, but a blank line after it does. Each file is deleted
  // without a row, and the database's bytes stay equal, so it is not rewritten.
  for (const char* content : {"2024-06-02\nsentinel.exe\n1.0.0.4\n", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\n\n", ""}) {
    testsupport::writeFile(Installed("ProgLog.bin"), content);
    const app::UpdateHistoryOutcome outcome = upkeep.RecordUpdateHistory();
    EXPECT_EQ(outcome.programsRowNumber, 0) << content;
    EXPECT_FALSE(fs::exists(Installed("ProgLog.bin"))) << content;
    EXPECT_EQ(ConfigurationBytes(), before) << content;
  }
}

TEST_F(UpdateHistory, TheDatabasesFileIsTakenFromDbFirstThenFromTheInstallationFolder) {
  WriteConfiguration(kUpdateHistory);
  testsupport::writeFile(Installed("DBLog.bin"), "2024-01-01\nTeskarun01.xdb\nfolder copy\n1\n");
  EXPECT_EQ(upkeep.RecordUpdateHistory().databasesRowNumber, 1);
  EXPECT_FALSE(fs::exists(Installed("DBLog.bin")));

  testsupport::writeFile(Installed("db/DBLog.bin"), "2024-02-02\nTeskarunAV01.xdb\ndb copy\n2\n");
  testsupport::writeFile(Installed("DBLog.bin"), "2024-03-03\nTeskarun01.xdb\nfolder copy\n3\n");
  // Both copies exist now, and only the db copy is read and deleted. The installation folder's
  // copy waits for a later call.
  EXPECT_EQ(upkeep.RecordUpdateHistory().databasesRowNumber, 2);
  EXPECT_FALSE(fs::exists(Installed("db/DBLog.bin")));
  EXPECT_TRUE(fs::exists(Installed("DBLog.bin"))) << "only the first place that exists is read";
  EXPECT_THAT(QueryConfiguration("SELECT up_comment FROM sysupdate ORDER BY up_no;"),
              ElementsAre("folder copy", "db copy"));
}

TEST_F(UpdateHistory, TextsAreStoredAsWritten) {
  WriteConfiguration(kUpdateHistory);
  // Quotes, a semicolon, an SQL comment and an apostrophe must come back verbatim and the table
  // must survive, so the texts are stored as values, not run as SQL.
  testsupport::writeFile(Installed("ProgLog.bin"),
                         "2024-06-02\nsentinel.exe\nsays \"hello\"); DROP TABLE sysupdate; --\nit's 1.0\n");
  ASSERT_TRUE(upkeep.RecordUpdateHistory().replaced);
  EXPECT_THAT(QueryConfiguration(kLatestRows),
              ElementsAre("2|2024-06-02|sentinel.exe|says \"hello\"); DROP TABLE sysupdate; --|it's 1.0"));
}

TEST_F(UpdateHistory, AFailedWriteLosesNothing) {
  WriteConfiguration(kUpdateHistory);
  const std::string before = ConfigurationBytes();
  testsupport::writeFile(Installed("db/DBLog.bin"), kDatabasesLog);
  testsupport::writeFile(Installed("ProgLog.bin"), kProgramsLog);

  // The next move fails with access denied. The upkeep reports no replacement, the database keeps
  // its bytes and both hand-over files stay, so nothing is lost or recorded twice.
  platform::faults::failNext(platform::faults::FileOperation::Move, platform::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(upkeep.RecordUpdateHistory().replaced);
  EXPECT_EQ(ConfigurationBytes(), before);
  EXPECT_TRUE(fs::exists(Installed("db/DBLog.bin")));
  EXPECT_TRUE(fs::exists(Installed("ProgLog.bin")));

  // The next start records both, once.
  EXPECT_TRUE(upkeep.RecordUpdateHistory().replaced);
  EXPECT_THAT(QueryConfiguration("SELECT up_no, up_file FROM sysupdate ORDER BY up_no;"),
              ElementsAre("1|TeskarunAV01.xdb", "2|sentinel.exe"));
  EXPECT_FALSE(fs::exists(Installed("db/DBLog.bin")));
  EXPECT_FALSE(fs::exists(Installed("ProgLog.bin")));
}

TEST_F(UpdateHistory, AnUnreadableDatabaseIsNeverReplacedByTheNewRowsAlone) {
  // This file is not a protected database and cannot be read. Rather than write a database holding
  // only the new row, the upkeep leaves both this file and the hand-over file as they are.
  testsupport::writeFile(Installed("db/TeskarunConf.xdb"), "damaged, not a protected file");
  testsupport::writeFile(Installed("ProgLog.bin"), kProgramsLog);
  EXPECT_FALSE(upkeep.RecordUpdateHistory().replaced);
  EXPECT_EQ(ConfigurationBytes(), "damaged, not a protected file");
  EXPECT_TRUE(fs::exists(Installed("ProgLog.bin")));
}

TEST_F(UpdateHistory, ARowThatCannotBeWrittenKeepsItsFileAndTheOtherIsRecorded) {
  // The database refuses the programs' row: the databases' row is recorded all the same.
  WriteConfiguration(std::string(kUpdateHistory) + "INSERT INTO sysupdate VALUES(4, 'x', 'y', 'z', 'w');" +
                     "CREATE TRIGGER refuse BEFORE INSERT ON sysupdate WHEN NEW.up_file = 'sentinel.exe'"
                     " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  testsupport::writeFile(Installed("db/DBLog.bin"), kDatabasesLog);
  testsupport::writeFile(Installed("ProgLog.bin"), kProgramsLog);
  const app::UpdateHistoryOutcome outcome = upkeep.RecordUpdateHistory();
  EXPECT_EQ(outcome.databasesRowNumber, 5);
  EXPECT_EQ(outcome.programsRowNumber, 0);
  EXPECT_TRUE(outcome.replaced);
  EXPECT_THAT(QueryConfiguration("SELECT up_no FROM sysupdate ORDER BY up_no;"), ElementsAre("4", "5"));
  EXPECT_FALSE(fs::exists(Installed("db/DBLog.bin")));
  EXPECT_TRUE(fs::exists(Installed("ProgLog.bin")));
}

TEST_F(UpdateHistory, NoHandOverFileLeavesEverythingAlone) {
  WriteConfiguration(kUpdateHistory);
  const std::string before = ConfigurationBytes();
  // With neither hand-over file present, nothing is replaced and the database's bytes compare
  // equal.
  const app::UpdateHistoryOutcome outcome = upkeep.RecordUpdateHistory();
  EXPECT_FALSE(outcome.replaced);
  EXPECT_EQ(ConfigurationBytes(), before);
}

}  // namespace
}  // namespace upkeeptest
