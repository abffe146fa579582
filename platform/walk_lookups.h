#pragma once
// Look-ups for walks over folders of many entries, where one more system call per entry counts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace platform {

// resolver.reach(windowsPath), and *links the names the file reached has (its hard links), from the
// same look-up; a folder's count means nothing here.
std::optional<ReachedFile> reachCountingLinks(PathResolver& resolver, std::string_view windowsPath, uint64_t* links);

// The names of a folder's entries as findFiles spells them, in no order and without attributes: one
// read of the folder and no look at each entry, for many look-ups of names in a big folder. Empty
// when the folder cannot be listed.
std::vector<std::string> listNames(std::string_view folder);

}  // namespace platform
