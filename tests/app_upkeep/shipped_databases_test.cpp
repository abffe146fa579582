// The databases the build writes into InstallDir/db answer the statements their readers run.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/protected_db/protected_db.h"
#include "tests/support/joined_rows.h"
#include "tests/support/temporary_prefix.h"

namespace upkeeptest {
namespace {

// Builds the host path of a database in the db folder of the built installation tree from its bare
// file name.
std::string Shipped(const std::string& name) {
  return (std::filesystem::path(TESKAR_INSTALL_DIR) / "db" / name).string();
}

// One query to run against one shipped database and the first row it must return.
struct Statement {
  const char* database;
  const char* sql;
  std::string firstRow;  // fields joined by "|"; empty: no row
};

TEST(ShippedDatabases, AnswerTheStatementsOfTheirReaders) {
  testsupport::TemporaryPrefix prefix;  // working copies go to its temporary folder
  // Each entry opens its database anew. Among the expectations are a highest up_no of 6, fifty
  // category-1 services in both optimization databases, and empty history tables. LIMIT 0, 5 is
  // the SQLite offset-then-count form, so the first row is the newest update.
  const Statement statements[] = {
      {"TeskarunConf.xdb", "SELECT * FROM config ORDER BY conf_no ASC;", "1|1"},
      {"TeskarunConf.xdb", "SELECT conf_value FROM config WHERE conf_no = 100;", "1"},
      {"TeskarunConf.xdb", "SELECT month_flag, week_flag, day_flag, arg, time FROM scan_schedule;", ""},
      {"TeskarunConf.xdb", "SELECT up_version, up_date, up_comment FROM sysupdate ORDER BY up_date DESC LIMIT 0, 5;",
       "1.0.0.3|2024-05-20|실시간 감시 안정성 개선"},
      {"TeskarunConf.xdb", "SELECT up_no FROM sysupdate ORDER BY up_no DESC LIMIT 0, 1;", "6"},
      {"TeskarunVersion.xdb",
       "SELECT fname, fsize, fdate, fver, ftype, fmd5, furl, fcmd, fcomment FROM version_info WHERE ftype = 'FILE';",
       "tunedesk.exe|1843200|2024-03-04|1.0.0.1|FILE||http://update.teskarun.example/update/files/tunedesk.exe||통합 "
       "보안 센터"},
      {"TeskarunOpti.xdb", "select count(*) from OptimizeRegistryInfo;", "16"},
      {"TeskarunOpti.xdb", "select count(*) from OptimizeServiceInfo where Category = 1;", "50"},
      {"TeskarunOpti.xdb", "select * from OptimizeServiceInfo where Category = 1 and ServiceName = 'srservice';",
       "1|srservice|2|System Restore Service"},
      {"TeskarunOpti.xdb", "select * from OptimizeRunInfo order by RunID asc;", ""},
      {"RuvexOpti.db", "select count(*) from OptimizeServiceInfo where Category = 1;", "50"},
      {"TeskarunStartProg.xdb", "SELECT prog_level FROM start_prog WHERE prog_name=\"JUSCHED.EXE\";", "D"},
      {"TeskarunStartProg.xdb", "SELECT prog_level FROM start_prog WHERE prog_name='CTFMON.EXE';", "U"},
      {"TeskarunVirusSave.xdb",
       "SELECT deleted_file.idx, time, virus_name, old_path, cur_path FROM scan_history LEFT JOIN deleted_file ON "
       "scan_history.idx = deleted_file.history_idx;",
       ""},
      {"TeskarunVirusSave.xdb", "SELECT idx, path, version, size, lwrite_time FROM file_info;", ""},
      {"TeskarunSpywareSave.xdb", "SELECT idx, time, spyware_name FROM spyware_backup ORDER BY time DESC;", ""},
      {"TeskarunSpywareSave.xdb", "SELECT type, name, value FROM registry_regvalue WHERE reg_idx = 1;", ""},
  };
  // A database that fails to unprotect stops the whole test there, since its query results would
  // say nothing. The database's name is streamed with the failure.
  for (const Statement& statement : statements) {
    common::CProtectedDB db(Shipped(statement.database), false);
    ASSERT_EQ(db.LastUnprotectOutcome(), common::UnprotectOutcome::Written) << statement.database;
    // Only the first row is compared, with its fields joined by "|". An empty expectation means
    // the query must return no row at all.
    EXPECT_EQ(testsupport::FirstJoinedRow(db.Database(), statement.sql), statement.firstRow)
        << statement.database << ": " << statement.sql;
  }
}

TEST(ShippedDatabases, WritersFindTheirNextNumbersOnEmptyTables) {
  // The histories' writers number rows with "max(idx) + 1", which is NULL on an empty table: the
  // key then takes the first number.
  testsupport::TemporaryPrefix prefix;
  common::CProtectedDB db(Shipped("TeskarunVirusSave.xdb"), false);
  // The subquery sees the table as it stands before the insert. On the shipped, empty table it
  // yields NULL + 1, which is NULL.
  db.Database().ExecuteUpdate(
      "INSERT INTO scan_history VALUES((SELECT max(idx) FROM scan_history) + 1, \"2024-06-01 10:00:00\", 2, 2);");
  db.Database().ExecuteUpdate(
      "INSERT INTO file_info VALUES((SELECT MAX(idx) FROM file_info) + 1, \"C:\\a.exe\", \"\", 10, \"2024-6-1 "
      "1:2:3\");");
  // Both keys come out as 1, which also shows that each table was empty as shipped. The doubled
  // backslash in the C++ literal reaches SQL as a single one.
  EXPECT_EQ(db.Database().ExecuteScalar("SELECT idx FROM scan_history;"), 1);
  EXPECT_EQ(db.Database().ExecuteScalar("SELECT idx FROM file_info;"), 1);
}

}  // namespace
}  // namespace upkeeptest
