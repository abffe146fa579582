#pragma once
// What the main window's first page shows about the installation: the version texts of env.conf
// and the latest rows of the update history `sysupdate` in the configuration database.
#include <string>
#include <vector>

namespace app {

// PROG_VER as shown: the text before its first "/" (all of it when there is none).
std::string ShownProgramVersion(const std::string& progVer);
// ENGINE_VER as shown: the text after its first "/" (all of it when there is none).
std::string ShownEngineVersion(const std::string& engineVer);

struct UpdateHistoryEntry {
  std::string version;  // up_version
  std::string date;     // up_date
  std::string comment;  // up_comment
};

// The five latest rows of `sysupdate` (by up_date, newest first), read from a time-named working
// copy of InstallDir\DB\TeskarunConf.xdb that is deleted afterwards. Empty when the database cannot
// be read; a database error keeps the rows read before it.
std::vector<UpdateHistoryEntry> ReadLatestUpdates(const std::string& installDir);

}  // namespace app
