#pragma once
// Whether a wineserver runs on a prefix. It keeps the registry in memory and writes the hive
// files back every few seconds and at exit, so the registry must not be edited meanwhile.
#include <filesystem>
#include <optional>
#include <string>

namespace platform::hive {

// The lock file of a running wineserver serving the prefix, if there is one:
// /tmp/wine-<id>/server-<device hex>-<inode hex>/lock (also /tmp/.wine-<uid>/...), held with a
// POSIX record lock while the server runs. A lock file nobody holds is left over from a crash.
std::optional<std::filesystem::path> runningWineserverLock(const std::filesystem::path& prefix);

// The user's words for a refused write, with the way to stop the server.
std::string wineserverRefusalText(const std::filesystem::path& prefix);

// The user's words for a read while the server runs: the hive files may be older than the registry
// the running Wine holds, and how to have them written.
std::string staleRegistryText(const std::filesystem::path& prefix);

}  // namespace platform::hive
