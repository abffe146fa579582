/*
 * Finds the user's Wine prefixes by building a list of candidate folders, each with a manager
 * name, in a fixed order: WINEPREFIX, fixed places under the home folder, the prefixes named in
 * Lutris game files, and Steam's library list. FindPrefixes keeps a candidate only if it holds
 * system.reg and drive_c. It drops duplicates by canonical path, so the first place that reached a
 * prefix names it. It fills each result from the hive's text, a size walk and a wineserver lock
 * check. PrefixLines and PrefixJson then render the results as tab-separated lines or as a JSON
 * array.
 */
#include "tools/teskarun-prefix/prefix_finder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/hive_wineserver.h"
#include "platform/text.h"

namespace prefixtool {
namespace {

namespace fs = std::filesystem;

// Lists only the direct subfolders, sorted so that the candidate order does not depend on the
// listing order. A missing or unreadable folder gives an empty list, and the first iteration error
// ends the listing. is_directory follows links, so a linked folder counts.
std::vector<fs::path> SubfoldersOf(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    if (entry->is_directory(error)) found.push_back(entry->path());
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> LinesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return platform::textLines(text.str());
}

// The value of "key: value" lines of a YAML file (Lutris writes "  prefix: /path" under game:).
std::vector<std::string> YamlValues(const fs::path& file, std::string_view key) {
  std::vector<std::string> values;
  for (const std::string& line : LinesOf(file)) {
    const std::string_view trimmed = platform::trimmed(line);
    // The key must be followed directly by a colon, so "prefixes: x" does not match "prefix".
    // Indentation is ignored, and every matching line in the file counts.
    if (!trimmed.starts_with(key) || trimmed.size() <= key.size() || trimmed[key.size()] != ':') continue;
    // Quotes are trimmed along with the blanks, so "  prefix: '/home/u/Games/x'" gives
    // /home/u/Games/x. An empty value is dropped.
    std::string value(platform::trimmed(trimmed.substr(key.size() + 1), " \t'\""));
    if (!value.empty()) values.push_back(value);
  }
  return values;
}

// The Steam libraries: Steam's own folder and every "path" of its libraryfolders.vdf.
std::vector<fs::path> SteamLibraries(const fs::path& steam) {
  // Steam's own folder comes first. If libraryfolders.vdf lists it again, FindPrefixes drops the
  // duplicate by canonical path.
  std::vector<fs::path> libraries{steam};
  for (const std::string& line : LinesOf(steam / "steamapps" / "libraryfolders.vdf")) {
    const std::string_view trimmed = platform::trimmed(line);
    if (!trimmed.starts_with("\"path\"")) continue;
    // 6 is the length of "path" with its quotes. The rest must be one quoted string, so
    // "/mnt/games/SteamLibrary" gives /mnt/games/SteamLibrary.
    const std::string_view rest = platform::trimmed(trimmed.substr(6));
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
      libraries.emplace_back(std::string(rest.substr(1, rest.size() - 2)));
  }
  return libraries;
}

// Sums the sizes of regular files below the folder. Links are neither counted nor descended into,
// folders it may not read are skipped, and any other error ends the walk.
std::uint64_t BytesBelow(const fs::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && entry != end; entry.increment(error)) {
    if (entry->is_symlink(error)) {
      entry.disable_recursion_pending();
      continue;
    }
    if (entry->is_regular_file(error)) bytes += entry->file_size(error);
  }
  return bytes;
}

// ProductName of the machine's Windows NT CurrentVersion key, and the #arch line, from system.reg.
void ReadHive(const fs::path& prefix, FoundPrefix& found) {
  bool inVersionKey = false;
  for (const std::string& line : LinesOf(prefix / "system.reg")) {
    if (line.starts_with("#arch=")) found.architecture = line.substr(6);
    if (line.starts_with("[")) {
      // Every section header resets the flag. The doubled backslashes match how .reg files write
      // key names, and starts_with allows anything after the closing bracket.
      inVersionKey = line.starts_with("[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion]");
      continue;
    }
    if (inVersionKey && line.starts_with("\"ProductName\"=\"")) {
      const size_t end = line.rfind('"');
      // 15 is the length of "ProductName"=" including the value's opening quote, and the last
      // quote ends the value: "ProductName"="Windows 7" gives Windows 7. An empty value leaves the
      // field unset.
      if (end > 15) found.windowsVersion = line.substr(15, end - 15);
    }
  }
}

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

}  // namespace

std::optional<PrefixSearch> SearchOfThisUser() {
  const char* home = std::getenv("HOME");
  const char* winePrefix = std::getenv("WINEPREFIX");
  // An empty HOME counts as unset. An unset WINEPREFIX becomes the empty string, which
  // FindPrefixes skips.
  if (!home || !*home) return std::nullopt;
  return PrefixSearch{home, winePrefix ? winePrefix : ""};
}

std::string PrefixProblem(const fs::path& folder) {
  std::error_code error;
  // The checks run in this order, and only the first failure is reported.
  if (!fs::is_directory(folder, error)) return fs::exists(folder, error) ? "it is not a folder" : "it does not exist";
  if (!fs::is_regular_file(folder / "system.reg", error)) return "it holds no registry hive system.reg";
  if (!fs::is_directory(folder / "drive_c", error)) return "it holds no drive_c";
  return {};
}

bool IsPrefix(const fs::path& folder) { return PrefixProblem(folder).empty(); }

std::vector<FoundPrefix> FindPrefixes(const PrefixSearch& search) {
  std::vector<std::pair<fs::path, std::string>> candidates;
  const fs::path& home = search.home;
  // WINEPREFIX goes first so that a folder also found elsewhere is labelled WINEPREFIX.
  if (!search.winePrefixVariable.empty()) candidates.emplace_back(search.winePrefixVariable, "WINEPREFIX");
  candidates.emplace_back(home / ".wine", "wine");
  for (const fs::path& folder : SubfoldersOf(home / ".local/share/wineprefixes"))
    candidates.emplace_back(folder, "winetricks");
  for (const fs::path& bottles :
       {home / ".local/share/bottles/bottles", home / ".var/app/com.usebottles.bottles/data/bottles/bottles"})
    for (const fs::path& folder : SubfoldersOf(bottles)) candidates.emplace_back(folder, "Bottles");
  // The Lutris walk may leave error set. fs::canonical below clears it on success, so it does not
  // reject later candidates.
  std::error_code error;
  for (fs::directory_iterator entry(home / ".config/lutris/games", error), end; !error && entry != end;
       entry.increment(error))
    if (entry->path().extension() == ".yml")
      for (const std::string& prefix : YamlValues(entry->path(), "prefix")) candidates.emplace_back(prefix, "Lutris");
  for (const fs::path& folder : SubfoldersOf(home / "Games")) candidates.emplace_back(folder, "Lutris");
  for (const fs::path& steam :
       {home / ".steam/steam", home / ".local/share/Steam", home / ".var/app/com.valvesoftware.Steam/data/Steam"})
    for (const fs::path& library : SteamLibraries(steam))
      for (const fs::path& game : SubfoldersOf(library / "steamapps/compatdata"))
        candidates.emplace_back(game / "pfx", "Steam");
  for (const fs::path& folder : SubfoldersOf(home / ".PlayOnLinux/wineprefix"))
    candidates.emplace_back(folder, "PlayOnLinux");

  std::vector<FoundPrefix> prefixes;
  std::set<fs::path> seen;
  for (const auto& [path, manager] : candidates) {
    if (!IsPrefix(path)) continue;
    const fs::path real = fs::canonical(path, error);
    // Deduplicates by canonical path: where ~/.steam/steam links to ~/.local/share/Steam, each of
    // its prefixes is kept once, under the first candidate that reached it.
    if (error || !seen.insert(real).second) continue;
    FoundPrefix found;
    found.path = real;
    found.manager = manager;
    ReadHive(real, found);
    found.bytes = BytesBelow(real);
    found.wineserverRunning = platform::hive::runningWineserverLock(real).has_value();
    prefixes.push_back(std::move(found));
  }
  return prefixes;
}

std::string PrefixLines(const std::vector<FoundPrefix>& prefixes) {
  std::string text;
  for (const FoundPrefix& prefix : prefixes) {
    // An empty version or architecture prints "-", so every line keeps six fields, e.g.
    // "/home/u/.wine\twine\tWindows 7\twin64\t123456\tno wineserver".
    text += prefix.path.string() + '\t' + prefix.manager + '\t' +
            (prefix.windowsVersion.empty() ? "-" : prefix.windowsVersion) + '\t' +
            (prefix.architecture.empty() ? "-" : prefix.architecture) + '\t' + std::to_string(prefix.bytes) + '\t' +
            (prefix.wineserverRunning ? "wineserver running" : "no wineserver") + '\n';
  }
  return text;
}

std::string PrefixJson(const std::vector<FoundPrefix>& prefixes) {
  std::string text = "[";
  for (const FoundPrefix& prefix : prefixes) {
    // A comma goes before every object except the first, because the text is longer than "[" only
    // after an object was added.
    if (text.size() > 1) text += ',';
    text += "\n  {\"path\": " + JsonString(prefix.path.string()) + ", \"manager\": " + JsonString(prefix.manager) +
            ", \"windows\": " + JsonString(prefix.windowsVersion) +
            ", \"architecture\": " + JsonString(prefix.architecture) + ", \"bytes\": " + std::to_string(prefix.bytes) +
            ", \"wineserver\": " + (prefix.wineserverRunning ? "true" : "false") + "}";
  }
  // An empty list gives "[]". Empty strings stay "" in the JSON rather than "-".
  return text + (prefixes.empty() ? "]\n" : "\n]\n");
}

}  // namespace prefixtool
