// teskarun-prefix create DIR [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]
#include <cstdio>
#include <exception>
#include <string>

#include "tools/teskarun-prefix/prefix_creator.h"

namespace {

// The usage text: on standard output for --help (exit 0), on standard error for a wrong command line.
int usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage: teskarun-prefix create DIR [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]\n"
               "\n"
               "Makes a fresh Windows machine in DIR, laid out as Wine lays out a prefix: drive C, the\n"
               "registry hives, the user's folders, and the keys and folders the suite needs.\n"
               "\n"
               "  --windows VERSION  the Windows version the machine reports (default 7)\n"
               "  --user NAME        the user's name (default: the host user's)\n"
               "  --help             show this text\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return usage(stdout, 0);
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
