#pragma once
// Where working copies of protected databases are made: the user's temporary folder and the
// Internet cache folder of the machine.
#include <optional>
#include <string>

namespace common {

// The user's temporary folder (GetTempPath); without a machine (no prefix folder at all) the host's
// temporary folder; nullopt when there is none.
std::optional<std::string> TemporaryFolder();
// The user's Internet cache folder, created when missing; nullopt when there is none.
std::optional<std::string> InternetCacheFolder();

// A folder and a file name joined with one separator ("\" for a Windows path, "/" for a host
// path), without doubling one already there.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace common
