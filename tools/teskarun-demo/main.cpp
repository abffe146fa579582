// teskarun-demo create DIR [--install-dir DIR] [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]
//
// Makes the demo machine in DIR and writes the demo signature databases (TeskarunAV01.xdb,
// Teskarun01.xdb) into the db folder of the installation, by default the folder of this program; an
// installation elsewhere also gets this program's optimizer database, startup ratings and progress pages.
#include <cstdio>
#include <exception>
#include <string>

#include "common/protected_db/working_folders.h"
#include "platform/paths.h"
#include "tools/teskarun-demo/demo_items.h"
#include "tools/teskarun-demo/demo_machine.h"

namespace {

// The usage text: on standard output for --help (exit 0), on standard error for a wrong command line.
int usage(std::FILE* out = stderr, int status = 2) {
  std::fprintf(out,
               "usage: teskarun-demo create DIR [--install-dir DIR] [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]\n"
               "\n"
               "Makes the demo machine in DIR and writes the demo signature databases into the db folder\n"
               "of the installation.\n"
               "\n"
               "  --install-dir DIR  the installation to write the databases into (default: this program's folder)\n"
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
  std::string installDir = platform::installDir();
  for (int i = 3; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    if (option == "--install-dir") {
      installDir = argv[i + 1];
    } else if (prefixtool::applyPrefixOption(option, argv[i + 1], options) != prefixtool::PrefixOptionUse::Applied) {
      return usage();
    }
  }
  try {
    demo::CreateDemoMachine(argv[2], options);
    demo::WriteDemoSignatures(installDir);
    demo::CopyOptimizerFiles(platform::installDir(), installDir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "teskarun-demo: %s\n", error.what());
    return 1;
  }
  std::printf("demo machine created in %s; demo signatures written to %s\n"
              "run the suite on it with WINEPREFIX=%s\n", argv[2], common::JoinPath(installDir, "db").c_str(), argv[2]);
  return 0;
}
