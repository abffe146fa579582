#pragma once
// What the installation has installed: the table version_info of InstallDir\db\TeskarunVersion.xdb,
// and the update history sysupdate of InstallDir\db\TeskarunConf.xdb. Both databases are opened by
// the caller (protected files through their working copies); these functions only read and write
// rows, every value from the list bound as a parameter. Failures raise CppSQLite3Exception.
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "refresher/update/version_list.h"

namespace update {

std::string VersionDatabasePath(const std::string& installDir);        // InstallDir\db\TeskarunVersion.xdb
std::string ConfigurationDatabasePath(const std::string& installDir);  // InstallDir\db\TeskarunConf.xdb

// Every row of version_info whose installed file exists on disk, by exact name (a later row of a
// name replaces an earlier one). A row whose file is missing counts as not installed. ftype "DB"
// exactly is a database, anything else a program file. A failure keeps the rows read before it in
// installed.
void ReadInstalledVersions(CppSQLite3DB& versionDb, const std::string& installDir, InstalledVersions& installed);

// Records the installed entries in list order: each replaces the version_info rows of its name and
// adds one sysupdate row numbered one past the largest present. Each database is changed in one
// transaction, so a failure leaves both as they were before the call.
void RecordInstalledEntries(CppSQLite3DB& versionDb, CppSQLite3DB& configurationDb,
                            const std::vector<VersionEntry>& installed);

}  // namespace update
