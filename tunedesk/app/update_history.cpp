/*
 * Derives the shown version texts and reads the update history from an unprotected working copy of
 * the configuration database, which is deleted after the query.
 */
#include "tunedesk/app/update_history.h"

#include <stdexcept>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/protected_file.h"
#include "common/protected_db/working_folders.h"
#include "platform/files.h"

namespace app {

// With no slash, find gives npos and substr keeps the whole text: "2.1/3" gives "2.1".
std::string ShownProgramVersion(const std::string& progVer) { return progVer.substr(0, progVer.find('/')); }

std::string ShownEngineVersion(const std::string& engineVer) {
  const size_t slash = engineVer.find('/');
  // "2.1/3" gives "3"; skipping the slash itself needs the +1.
  return slash == std::string::npos ? engineVer : engineVer.substr(slash + 1);
}

std::vector<UpdateHistoryEntry> ReadLatestUpdates(const std::string& installDir) {
  std::vector<UpdateHistoryEntry> entries;
  std::string copy;
  try {
    copy = common::MakeCacheCopyName();
  } catch (const std::runtime_error&) {
    return entries;  // no Internet cache folder to work in
  }
  // A failed unprotect returns before the copy exists, so there is nothing to delete.
  if (!common::Unprotect(common::JoinPath(installDir, "DB\\TeskarunConf.xdb"), copy)) return entries;
  try {
    CppSQLite3DB db;
    db.Open(copy, true);
    CppSQLite3Query rows = db.ExecuteQuery("SELECT * FROM sysupdate ORDER BY up_date DESC LIMIT 0, 5;");
    for (; !rows.IsEof(); rows.NextRow())
      entries.push_back({rows.GetString("up_version"), rows.GetString("up_date"), rows.GetString("up_comment")});
  } catch (const CppSQLite3Exception&) {
    // The list keeps what was read.
  }
  // Reached after a query error too, so a copy that was written does not outlast the call.
  platform::deleteFile(copy);
  return entries;
}

}  // namespace app
