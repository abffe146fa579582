#pragma once
// The agent's question "is there anything to update?": the update set computed as the updater
// computes it, but read-only (the version database is never written back) and without raising:
// a list that cannot be fetched or is not trusted gives an empty set, a database that cannot be read
// compares against the rows read until then.
#include <stop_token>
#include <string>
#include <vector>

#include "refresher/update/version_list.h"

namespace update {

std::vector<VersionEntry> PendingUpdates(const std::string& installDir, const std::string& listUrl,
                                         const std::string& agent, std::stop_token stop = {});

}  // namespace update
