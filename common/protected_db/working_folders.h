#pragma once
// Where working copies of protected databases are made: the user's temporary folder and the
// Internet cache folder, and unique new files in a folder.
#include <filesystem>
#include <optional>
#include <string>

namespace common {

// The user's temporary folder; nullopt when there is none.
std::optional<std::string> TemporaryFolder();
// The user's Internet cache folder; nullopt when there is none.
std::optional<std::string> InternetCacheFolder();

// A folder and a file name joined with the folder's own separator ("\" for a Windows path, "/"
// for a host path), without doubling one already there.
std::string JoinPath(const std::string& folder, const std::string& name);

// Creates a new, empty file "<prefix><hex number>.tmp" in the folder that did not exist before and
// returns its path; nullopt when none can be created. As the operating system's temporary-file-name
// service does, the number starts from the clock and counts up until the name is free.
std::optional<std::string> MakeUniqueFile(const std::string& folder, const std::string& prefix = "");
// The same in a host folder; returns the new file's name.
std::optional<std::string> MakeUniqueFileIn(const std::filesystem::path& hostFolder, const std::string& prefix);

}  // namespace common
