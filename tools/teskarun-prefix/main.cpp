// teskarun-prefix create DIR [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]
// teskarun-prefix list [--json]
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line/command_line.h"
#include "tools/teskarun-prefix/prefix_creator.h"
#include "tools/teskarun-prefix/prefix_finder.h"

namespace {

using common::UsageError;

const char* const kUsage =
    "usage: teskarun-prefix create DIR [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]\n"
    "       teskarun-prefix list [--json]\n"
    "\n"
    "create makes a fresh Windows machine in DIR, laid out as Wine lays out a prefix: drive C,\n"
    "the registry hives, the user's folders, and the keys and folders the suite needs.\n"
    "list names every Windows machine of the user where Wine and the usual managers keep them\n"
    "(WINEPREFIX, ~/.wine, winetricks, Bottles, Lutris, Steam's Proton, PlayOnLinux), one line\n"
    "each: path, manager, Windows version, architecture, size in bytes, and whether a\n"
    "wineserver runs on it.\n"
    "\n"
    "  --windows VERSION  the Windows version the machine reports (default 7)\n"
    "  --user NAME        the user's name (default: the host user's)\n"
    "  --json             list as a JSON array\n"
    "  --help             show this text\n";

// Returns 1 when SearchOfThisUser finds no HOME to search from. Otherwise it prints every prefix
// found, as text lines or as a JSON array, and returns 0 even when none is found.
int List(bool json) {
  const std::optional<prefixtool::PrefixSearch> search = prefixtool::SearchOfThisUser();
  if (!search) {
    std::fprintf(stderr, "teskarun-prefix: HOME is not set\n");
    return 1;
  }
  const auto prefixes = prefixtool::FindPrefixes(*search);
  std::fputs((json ? prefixtool::PrefixJson(prefixes) : prefixtool::PrefixLines(prefixes)).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  common::CommandLine line(true);
  line.Flag("--help").Flag("--json").Valued("--windows", "a version").Valued("--user", "a name");
  prefixtool::PrefixOptions options;
  try {
    line.Read(argc, argv);
    // Help is handled before the command is looked at, so --help works without any command word.
    if (line.ShowsHelp(kUsage)) return 0;
    const std::vector<std::string>& words = line.Words();
    // With no words the command is empty, which fails the create check below and gives a usage
    // error.
    const std::string command = words.empty() ? std::string() : words.front();
    if (command == "list") {
      // list takes no other word and refuses create's options, though --json is allowed.
      if (words.size() != 1 || line.Has("--windows") || line.Has("--user")) throw UsageError("list takes only --json");
      return List(line.Has("--json"));
    }
    // create needs exactly one word after it, the DIR.
    if (command != "create" || words.size() != 2) throw UsageError("give create DIR or list");
    if (line.Has("--json")) throw UsageError("--json belongs to list");
    // Every given option goes through applyPrefixOption. --help and --json come back as
    // NotAPrefixOption and are ignored here; only an unknown --windows value such as "10" is a
    // usage error.
    for (const auto& [option, value] : line.Given())
      if (prefixtool::applyPrefixOption(option, value, options) == prefixtool::PrefixOptionUse::BadValue)
        throw UsageError(option + " does not take " + value);
  } catch (const UsageError& error) {
    return common::ShowUsageError("teskarun-prefix", error, kUsage);
  }
  // Creation failures are kept apart from usage errors: they print one message on standard error
  // and exit 1, without the usage text.
  try {
    // Words()[1] is DIR, guaranteed by the size check above.
    prefixtool::CreatePrefix(line.Words()[1], options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "teskarun-prefix: %s\n", error.what());
    return 1;
  }
  return 0;
}
