// teskarun-prefix create DIR [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]
#include <cstdio>
#include <exception>
#include <string>

#include "tools/teskarun-prefix/prefix_creator.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: teskarun-prefix create DIR [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
