// Reading the installed versions and recording installed entries, on real database files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "refresher/update/version_database.h"
#include "tests/support/joined_rows.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using update::EntryType;
using update::VersionEntry;

// The install folder as the code under test sees it; the fixture's prefix puts it on disk.
constexpr const char* kInstallDir = "C:\\Teskarun";
// Nine columns in this order; every INSERT below gives nine values, and each row read back shows
// nine '|'-joined fields in the same order.
constexpr const char* kVersionTable =
    "CREATE TABLE version_info(fname VARCHAR(260) NOT NULL, fsize INTEGER NOT NULL, fdate VARCHAR(20) NOT NULL, "
    "fver VARCHAR(30) NOT NULL, ftype VARCHAR(4) NOT NULL, fmd5 VARCHAR(32), furl VARCHAR(260) NOT NULL, "
    "fcmd VARCHAR(260), fcomment VARCHAR(260));";
// up_no is INTEGER PRIMARY KEY, so it is the row id; the recording under test numbers new rows
// itself.
constexpr const char* kHistoryTable =
    "CREATE TABLE sysupdate(up_no INTEGER PRIMARY KEY, up_date VARCHAR(20), up_file VARCHAR(260), "
    "up_comment VARCHAR(260), up_version VARCHAR(30));";

// Each test gets two fresh database files, the version table and the update history, both under
// the temporary prefix.
class VersionDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The db folder must exist before Open can create the database files in it.
    fs::create_directories(prefix.onDriveC("Teskarun/db"));
    versions.Open(std::string(kInstallDir) + "\\db\\versions.gdb");
    versions.ExecuteUpdate(kVersionTable);
    history.Open(std::string(kInstallDir) + "\\db\\history.gdb");
    history.ExecuteUpdate(kHistoryTable);
  }
  // Writes a one-byte file, as only the presence of a row's file on disk is checked; the relative
  // path uses forward slashes because it is a host path.
  void Install(const std::string& relative) { testsupport::writeFile(prefix.onDriveC("Teskarun/" + relative), "x"); }
  // Each result row comes back as its columns joined by '|'.
  std::vector<std::string> Rows(CppSQLite3DB& db, const std::string& sql) { return testsupport::JoinedRows(db, sql); }

  testsupport::TemporaryPrefix prefix;
  CppSQLite3DB versions, history;
};

// Five rows go in: one has no file, one has the type 'db' in lower case, and one name appears
// twice; two names survive the read.
TEST_F(VersionDatabase, OnlyFilesPresentOnDiskCountAsInstalled) {
  versions.ExecuteUpdate(
      "INSERT INTO version_info VALUES('tunedesk.exe', 100, 'd1', '1.0', 'FILE', '', 'u', '', 'first');"
      "INSERT INTO version_info VALUES('gone.exe', 5, 'd', '1', 'FILE', '', 'u', '', '');"
      "INSERT INTO version_info VALUES('TeskarunAV01.xdb', 7, 'd', '24.01', 'DB', '', 'u', '', '');"
      "INSERT INTO version_info VALUES('lower.xdb', 7, 'd', '1', 'db', '', 'u', '', '');"
      "INSERT INTO version_info VALUES('tunedesk.exe', 200, 'd2', '2.0', 'FILE', '', 'u', '', 'second');");
  Install("tunedesk.exe");
  Install("db/TeskarunAV01.xdb");
  // The lower-case type makes that row a program file, so its file is looked for as
  // InstallDir\lower.xdb; only db/lower.xdb exists, so the row is dropped.
  Install("db/lower.xdb");  // "db" is not "DB": a program file, looked for in InstallDir itself

  update::InstalledVersions installed;
  // ReadInstalledVersions fills the map passed in, keyed by fname, with one entry per name whose
  // file exists.
  update::ReadInstalledVersions(versions, kInstallDir, installed);
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed.at("tunedesk.exe").fver, "2.0");  // the later row of a name wins
  EXPECT_EQ(installed.at("tunedesk.exe").fsize, 200);
  EXPECT_EQ(installed.at("TeskarunAV01.xdb").type, EntryType::Database);
  EXPECT_FALSE(installed.contains("gone.exe"));
  EXPECT_FALSE(installed.contains("lower.xdb"));

  // So a listed file whose row exists but whose file is missing is selected again.
  const VersionEntry listed{.fname = "gone.exe", .fdate = "d", .fver = "1", .fsize = 5};
  // The name is missing from the map, so the listed entry is selected whatever its version, date
  // and size.
  EXPECT_EQ(update::SelectUpdateSet({listed}, installed).size(), 1u);
}

// Without version_info the read throws CppSQLite3Exception, and the output map is left empty
// rather than partly filled.
TEST_F(VersionDatabase, ReadingWithoutTheTableRaisesAndKeepsNothing) {
  versions.ExecuteUpdate("DROP TABLE version_info;");
  update::InstalledVersions installed;
  EXPECT_THROW(update::ReadInstalledVersions(versions, kInstallDir, installed), CppSQLite3Exception);
  EXPECT_TRUE(installed.empty());
}

// An existing row with the same name is replaced, not duplicated, and new history rows take
// numbers after the largest up_no, 9, so the gap at 4 to 8 is never filled.
TEST_F(VersionDatabase, RecordingReplacesRowsAndNumbersHistoryRowsAfterTheLargest) {
  // The doubled single quote is SQL escaping, so the stored name is a"b'c.exe, the same as the
  // entry recorded below.
  versions.ExecuteUpdate("INSERT INTO version_info VALUES('a\"b''c.exe', 1, 'old', '0.9', 'FILE', '', 'u', '', '');");
  history.ExecuteUpdate(
      "INSERT INTO sysupdate VALUES(3, '1', 'x', 'y', 'z'); INSERT INTO sysupdate VALUES(9, '1', 'x', 'y', 'z');");
  // Values from the server go in as they are, quotes and all.
  const VersionEntry quoted{.fcmd = "cmd;",
                            .fcomment = "\"); DROP TABLE sysupdate; --",
                            .fname = "a\"b'c.exe",
                            .fdate = "2024-06-01",
                            .fmd5 = "AB",
                            .engineVersion = "1.4.6/24.06.01",
                            .fver = "1.0",
                            .furl = "http://h/a\"b'c.exe",
                            .fsize = 42,
                            .updateDate = 20240601};
  // This entry has no updateDate, so its history row gets 0, and its engine version has no slash,
  // so the whole text becomes up_version.
  const VersionEntry database{.type = EntryType::Database,
                              .fcomment = "바이러스 패턴",
                              .fname = "TeskarunAV01.xdb",
                              .fdate = "d",
                              .engineVersion = "no-slash",
                              .fver = "24.06",
                              .furl = "u",
                              .fsize = 7};
  // Two entries recorded in one call: the first replaces the old row, the second adds a row, and
  // each adds one history row.
  update::RecordInstalledEntries(versions, history, {quoted, database});

  // Types are stored as 'FILE' and 'DB', and fields the entry leaves empty, such as fmd5 and fcmd,
  // are stored as empty texts; the quotes and SQL words are stored exactly as given.
  EXPECT_EQ(Rows(versions, "SELECT * FROM version_info ORDER BY fname;"),
            (std::vector<std::string>{
                "TeskarunAV01.xdb|7|d|24.06|DB||u||바이러스 패턴",
                "a\"b'c.exe|42|2024-06-01|1.0|FILE|AB|http://h/a\"b'c.exe|cmd;|\"); DROP TABLE sysupdate; --"}));
  // History rows 10 and 11 follow 9 in entry order; up_version is the text after the slash of
  // "1.4.6/24.06.01", here "24.06.01", or the whole engine version when it has no slash.
  EXPECT_EQ(Rows(history, "SELECT * FROM sysupdate WHERE up_no > 9 ORDER BY up_no;"),
            (std::vector<std::string>{"10|20240601|a\"b'c.exe|\"); DROP TABLE sysupdate; --|24.06.01",
                                      "11|0|TeskarunAV01.xdb|바이러스 패턴|no-slash"}));
  // fsize is bound as an integer and fdate as text, not both as text.
  EXPECT_EQ(Rows(versions, "SELECT typeof(fsize), typeof(fdate) FROM version_info LIMIT 1;"),
            std::vector<std::string>{"integer|text"});
}

// The replaced history table has only two columns, so writing the history row fails; the version
// row written first must be rolled back as well.
TEST_F(VersionDatabase, AFailedRecordingLeavesBothDatabasesAsTheyWere) {
  versions.ExecuteUpdate("INSERT INTO version_info VALUES('a.exe', 1, 'old', '0.9', 'FILE', '', 'u', '', '');");
  history.ExecuteUpdate("DROP TABLE sysupdate; CREATE TABLE sysupdate(up_no INTEGER PRIMARY KEY, up_date);");
  const VersionEntry entry{.fname = "a.exe", .fdate = "new", .fver = "1.0", .furl = "u", .fsize = 2};
  EXPECT_THROW(update::RecordInstalledEntries(versions, history, {entry}), CppSQLite3Exception);
  EXPECT_EQ(Rows(versions, "SELECT fdate FROM version_info;"), std::vector<std::string>{"old"});
  EXPECT_TRUE(Rows(history, "SELECT * FROM sysupdate;").empty());
  // Both connections are usable afterwards: no transaction was left open.
  versions.ExecuteUpdate("BEGIN TRANSACTION; COMMIT;");
  history.ExecuteUpdate("BEGIN TRANSACTION; COMMIT;");
}

}  // namespace
