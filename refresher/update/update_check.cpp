/*
 * Computes the agent's pending update set with the fetch, parsing and selection the run uses. It
 * never writes the version database back. On any std::exception it compares against whatever
 * installed already held.
 */
#include "refresher/update/update_check.h"

#include <exception>
#include <memory>

#include "common/protected_db/protected_db.h"
#include "refresher/update/list_fetch.h"
#include "refresher/update/version_database.h"

namespace update {

std::vector<VersionEntry> PendingUpdates(const std::string& installDir, const std::string& listUrl,
                                         const std::string& agent, std::stop_token stop) {
  // Empty limits ({}) are used; only the key and stop come from the caller.
  const ListFetch list = FetchVersionList(listUrl, agent, ReadUpdateKey(installDir), {}, stop);
  if (list.status != ListFetch::Status::Fetched) return {};
  const std::vector<VersionEntry> entries = ParseVersionList(list.text);
  InstalledVersions installed;
  try {
    common::CProtectedDB versionDb(VersionDatabasePath(installDir), false);
    ReadInstalledVersions(versionDb.Database(), installDir, installed);
  } catch (const std::exception&) {
    // The agent only decides whether to offer an update: what was read is compared.
  }
  return SelectUpdateSet(entries, installed);
}

}  // namespace update
