#pragma once
// Whether a wineserver runs on a prefix. It keeps the registry in memory and writes the hive
// files back every few seconds and at exit, so the registry must not be edited meanwhile.
#include <filesystem>
#include <optional>
#include <string>

namespace platform::hive {

// The lock file of a running wineserver serving the prefix, if there is one: the user's own server
// folder's server-<device hex>-<inode hex>/lock, held with a POSIX record lock while the server
// runs. The user's own folder is where Wine puts it: the temporary folder's "wine-XXXXXX" named in
// the prefix's file "wineserver" (Debian), /run/user/<uid>/wine (Debian, with that folder) or
// /tmp/.wine-<uid>, each a folder the user owns. Folders of other users are never looked at: on a
// machine shared by several users they serve other prefixes. A lock file nobody holds is left over
// from a crash.
std::optional<std::filesystem::path> runningWineserverLock(const std::filesystem::path& prefix);

// The user's words for a refused write, with the way to stop the server.
std::string wineserverRefusalText(const std::filesystem::path& prefix);

// The user's words for a read while the server runs: the hive files may be older than the registry
// the running Wine holds, and how to have them written.
std::string staleRegistryText(const std::filesystem::path& prefix);

}  // namespace platform::hive
