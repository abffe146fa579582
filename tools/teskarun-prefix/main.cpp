// teskarun-prefix create DIR [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]
// teskarun-prefix list [--json]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/teskarun-prefix/prefix_creator.h"
#include "tools/teskarun-prefix/prefix_finder.h"

namespace {

// The usage text: on standard output for --help (exit 0), on standard error for a wrong command line.
int usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out,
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
               "  --help             show this text\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return usage(stdout, 0);
  if (argc >= 2 && std::string(argv[1]) == "list") {
    const bool json = argc == 3 && std::string(argv[2]) == "--json";
    if (argc > 3 || (argc == 3 && !json)) return usage();
    const char* home = std::getenv("HOME");
    const char* winePrefix = std::getenv("WINEPREFIX");
    if (!home || !*home) {
      std::fprintf(stderr, "teskarun-prefix: HOME is not set\n");
      return 1;
    }
    const auto prefixes = prefixtool::FindPrefixes({home, winePrefix ? winePrefix : ""});
    std::fputs((json ? prefixtool::PrefixJson(prefixes) : prefixtool::PrefixLines(prefixes)).c_str(), stdout);
    return 0;
  }
  if (argc < 3 || std::string(argv[1]) != "create") return usage();
  prefixtool::PrefixOptions options;
  for (int i = 3; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    if (prefixtool::applyPrefixOption(option, argv[i + 1], options) != prefixtool::PrefixOptionUse::Applied)
      return usage();
  }
  try {
    prefixtool::CreatePrefix(argv[2], options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "teskarun-prefix: %s\n", error.what());
    return 1;
  }
  return 0;
}
