/*
 * Builds the paths of the version and configuration databases below InstallDir\db, and moves
 * entries between those databases and the version list's types. ReadInstalledVersions fills the
 * name-keyed map that SelectUpdateSet compares the server list against. RecordInstalledEntries
 * writes each entry as a version_info row and a sysupdate history row.
 */
#include "refresher/update/version_database.h"

#include "common/database/transaction.h"
#include "platform/files.h"
#include "platform/windows_path.h"

namespace update {
namespace {

// The column order fixes the indexes 0 to 8 read in ReadInstalledVersions; reordering it shifts
// every field.
constexpr const char* kReadVersions =
    "SELECT fname, fsize, fdate, fver, ftype, fmd5, furl, fcmd, fcomment FROM version_info;";

}  // namespace

std::string VersionDatabasePath(const std::string& installDir) {
  return platform::joinPath(platform::joinPath(installDir, "db"), "TeskarunVersion.xdb");
}

std::string ConfigurationDatabasePath(const std::string& installDir) {
  return platform::joinPath(platform::joinPath(installDir, "db"), "TeskarunConf.xdb");
}

void ReadInstalledVersions(CppSQLite3DB& versionDb, const std::string& installDir, InstalledVersions& installed) {
  for (CppSQLite3Query row = versionDb.ExecuteQuery(kReadVersions); !row.IsEof(); row.NextRow()) {
    VersionEntry entry;
    entry.fname = row.GetString(0);
    entry.fsize = DecimalValue(row.GetString(1));
    entry.fdate = row.GetString(2);
    entry.fver = row.GetString(3);
    // Only the exact text "DB" gives a database; any other ftype, including an empty one, reads as
    // a program file.
    entry.type = row.GetString(4) == kDatabaseFileType ? EntryType::Database : EntryType::File;
    entry.fmd5 = row.GetString(5);
    entry.furl = row.GetString(6);
    entry.fcmd = row.GetString(7);
    entry.fcomment = row.GetString(8);
    // A row whose file is gone is dropped, so SelectUpdateSet selects that name again; a later row
    // of one name overwrites the earlier one.
    if (platform::fileExists(InstalledPath(installDir, entry))) installed[entry.fname] = std::move(entry);
  }
}

void RecordInstalledEntries(CppSQLite3DB& versionDb, CppSQLite3DB& configurationDb,
                            const std::vector<VersionEntry>& installed) {
  // With nothing to record, no transaction is opened and neither database is touched.
  if (installed.empty()) return;
  common::Transaction versions(versionDb);
  common::Transaction history(configurationDb);
  for (const VersionEntry& entry : installed) {
    // Deleting first leaves one row per name; a name listed twice keeps its later row but adds two
    // history rows.
    versionDb.ExecuteUpdate("DELETE FROM version_info WHERE fname=?;", {entry.fname});
    versionDb.ExecuteUpdate(
        "INSERT INTO version_info (fname, fsize, fdate, fver, ftype, fmd5, furl, fcmd, fcomment) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?);",
        {entry.fname, entry.fsize, entry.fdate, entry.fver, TypeText(entry.type), entry.fmd5, entry.furl, entry.fcmd,
         entry.fcomment});
    // The history's row numbers are unique: the next one is one past the largest present.
    configurationDb.ExecuteUpdate(
        "INSERT INTO sysupdate VALUES((SELECT IFNULL(MAX(up_no), 0) + 1 FROM sysupdate), ?, ?, ?, ?);",
        {std::to_string(entry.updateDate), entry.fname, entry.fcomment, HistoryVersion(entry)});
  }
  // Both commits come only after every entry's statements ran; an exception in the loop skips
  // them.
  versions.Commit();
  history.Commit();
}

}  // namespace update
