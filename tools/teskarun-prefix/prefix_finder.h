#pragma once
// The Windows machines (Wine prefixes) of the user, found where Wine and the usual managers keep
// them: WINEPREFIX, ~/.wine, winetricks' ~/.local/share/wineprefixes, Bottles (also as a Flatpak),
// Lutris (the prefixes its game configurations name, and ~/Games), Steam's Proton (each library's
// steamapps/compatdata/*/pfx) and PlayOnLinux.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace prefixtool {

struct FoundPrefix {
  std::filesystem::path path;
  std::string manager;         // "WINEPREFIX", "wine", "winetricks", "Bottles", "Lutris", "Steam", "PlayOnLinux"
  std::string windowsVersion;  // the ProductName the machine reports, empty when its hive does not say
  std::string architecture;    // "win64" or "win32", from the hive's #arch line; empty when not given
  std::uint64_t bytes = 0;     // the files below the prefix, links not followed
  bool wineserverRunning = false;
};

// Where to look: the home folder and WINEPREFIX (empty: not set).
struct PrefixSearch {
  std::filesystem::path home;
  std::string winePrefixVariable;
};

// Where this process's user keeps prefixes: $HOME and $WINEPREFIX; nullopt when HOME is not set.
std::optional<PrefixSearch> SearchOfThisUser();

// Why a folder is no prefix ("it holds no drive_c"); empty when it is one: a folder that holds
// system.reg and drive_c.
std::string PrefixProblem(const std::filesystem::path& folder);
bool IsPrefix(const std::filesystem::path& folder);

// Every prefix once (by its real path), in the order of the places above.
std::vector<FoundPrefix> FindPrefixes(const PrefixSearch& search);

// One line a prefix: path, manager, Windows version, architecture, size and whether a wineserver
// runs on it, separated by tabs; or a JSON array of objects with those fields.
std::string PrefixLines(const std::vector<FoundPrefix>& prefixes);
std::string PrefixJson(const std::vector<FoundPrefix>& prefixes);

}  // namespace prefixtool
