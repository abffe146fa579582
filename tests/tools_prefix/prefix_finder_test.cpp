// The user's prefixes found where each manager keeps them, on a home folder laid out by the test:
// each listed once, by its manager, with what its hive says, the others passed over.
#include "tools/teskarun-prefix/prefix_finder.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// A folder that holds what makes a prefix, with a hive that names its version and architecture.
void MakePrefix(const fs::path& folder, const std::string& product, const std::string& arch) {
  // A windows folder under drive_c and a system.reg beside it; the nested test folders that lack
  // system.reg must not be listed.
  fs::create_directories(folder / "drive_c/windows");
  // The hive carries an #arch line and a CurrentVersion key with ProductName, which the finder
  // reports as architecture and windowsVersion.
  testsupport::writeFile(folder / "system.reg",
                         "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=" + arch +
                             "\n\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n#time=1\n"
                             "\"CurrentVersion\"=\"6.1\"\n\"ProductName\"=\"" +
                             product + "\"\n");
  // A 1000-byte win.ini gives every prefix at least 1000 bytes, the lower bound later checked on
  // bytes.
  testsupport::writeFile(folder / "drive_c/windows/win.ini", std::string(1000, 'x'));
}

TEST(PrefixFinder, ListsEveryManagersPrefixOnceWithItsHive) {
  testsupport::ScratchFolder scratch;
  const fs::path home = scratch / "home";
  MakePrefix(home / ".wine", "Microsoft Windows 7", "win64");
  MakePrefix(home / ".local/share/wineprefixes/office", "Microsoft Windows XP", "win32");
  MakePrefix(home / ".local/share/bottles/bottles/Games", "Microsoft Windows 10", "win64");
  MakePrefix(home / ".var/app/com.usebottles.bottles/data/bottles/bottles/Flat", "Microsoft Windows 10", "win64");
  // This prefix lies outside home and can be reached only through the prefix: line of the game
  // file under .config/lutris/games.
  MakePrefix(scratch / "elsewhere/lutris-game", "Microsoft Windows 7", "win64");
  fs::create_directories(home / ".config/lutris/games");
  testsupport::writeFile(home / ".config/lutris/games/game-1.yml",
                         "game:\n  exe: /x/game.exe\n  prefix: " + (scratch / "elsewhere/lutris-game").string() + "\n");
  // No config file names Games/other-game, yet it is expected under the same manager as the
  // config-named prefix, so the finder must also look through ~/Games.
  MakePrefix(home / "Games/other-game", "Microsoft Windows 7", "win64");
  MakePrefix(home / ".steam/steam/steamapps/compatdata/220/pfx", "Microsoft Windows 10", "win64");
  // The second compatdata lies outside home and can be reached only through the path entry written
  // into libraryfolders.vdf.
  MakePrefix(scratch / "library/steamapps/compatdata/440/pfx", "Microsoft Windows 10", "win64");
  testsupport::writeFile(
      home / ".steam/steam/steamapps/libraryfolders.vdf",
      "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + (scratch / "library").string() + "\"\n\t}\n}\n");
  MakePrefix(home / ".PlayOnLinux/wineprefix/Notepad", "Microsoft Windows XP", "win32");
  // Found twice (WINEPREFIX names ~/.wine through a link; Steam's second folder is a link to the
  // first), listed once; folders that are no prefix are passed over.
  fs::create_directories(home / ".local/share");
  fs::create_directory_symlink(home / ".steam/steam", home / ".local/share/Steam");
  fs::create_directory_symlink(home / ".wine", scratch / "wine-link");
  // This folder has drive_c but no system.reg, and the empty one under wineprefixes has nothing,
  // so neither may appear in the result.
  fs::create_directories(home / "Games/not-a-prefix/drive_c");
  fs::create_directories(home / ".local/share/wineprefixes/empty");

  // The arguments are the home folder and, as a string, the value to treat as WINEPREFIX.
  const auto prefixes = prefixtool::FindPrefixes({home, (scratch / "wine-link").string()});
  std::map<fs::path, const prefixtool::FoundPrefix*> byPath;
  // emplace fails on a path already present, so a prefix listed twice fails here; keys are the
  // paths exactly as the finder returned them.
  for (const auto& prefix : prefixes) EXPECT_TRUE(byPath.emplace(prefix.path, &prefix).second) << prefix.path;
  const std::map<fs::path, std::string> expected = {
      {home / ".wine", "WINEPREFIX"},
      {home / ".local/share/wineprefixes/office", "winetricks"},
      {home / ".local/share/bottles/bottles/Games", "Bottles"},
      {home / ".var/app/com.usebottles.bottles/data/bottles/bottles/Flat", "Bottles"},
      {scratch / "elsewhere/lutris-game", "Lutris"},
      {home / "Games/other-game", "Lutris"},
      {home / ".steam/steam/steamapps/compatdata/220/pfx", "Steam"},
      {scratch / "library/steamapps/compatdata/440/pfx", "Steam"},
      {home / ".PlayOnLinux/wineprefix/Notepad", "PlayOnLinux"},
  };
  // On a count mismatch, the message prints the finder's own line listing of everything it found.
  ASSERT_EQ(prefixes.size(), expected.size()) << prefixtool::PrefixLines(prefixes);
  for (const auto& [path, manager] : expected) {
    // Expected paths go through fs::canonical, so the finder's listed paths must be canonical and
    // reach prefixes through links under their resolved names.
    const auto found = byPath.find(fs::canonical(path));
    ASSERT_NE(found, byPath.end()) << path;
    EXPECT_EQ(found->second->manager, manager) << path;
    EXPECT_GE(found->second->bytes, 1000u) << path;
    // No wine server runs for these test folders, so each must report not running.
    EXPECT_FALSE(found->second->wineserverRunning) << path;
  }
  const auto& office = *byPath.at(fs::canonical(home / ".local/share/wineprefixes/office"));
  EXPECT_EQ(office.windowsVersion, "Microsoft Windows XP");
  EXPECT_EQ(office.architecture, "win32");

  const std::string json = prefixtool::PrefixJson(prefixes);
  EXPECT_NE(json.find("\"manager\": \"PlayOnLinux\""), std::string::npos) << json;
  // An empty list still renders as a JSON array followed by a newline.
  EXPECT_EQ(prefixtool::PrefixJson({}), "[]\n");
}

}  // namespace
