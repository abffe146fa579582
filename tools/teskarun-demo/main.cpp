// teskarun-demo create DIR [--install-dir DIR] [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]
//
// Makes the demo machine in DIR and writes the demo signature databases (TeskarunAV01.xdb,
// Teskarun01.xdb) into the db folder of the installation, by default the new machine's InstallDir (the
// folder of this program, or for a shared installation the machine's own folder of the suite); an
// installation elsewhere also gets this program's optimizer database, startup ratings and progress pages.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/command_line/command_line.h"
#include "common/protected_db/working_folders.h"
#include "platform/paths.h"
#include "tools/teskarun-demo/demo_items.h"
#include "tools/teskarun-demo/demo_machine.h"

namespace {

using common::UsageError;

const char* const kUsage =
    "usage: teskarun-demo create DIR [--install-dir DIR] [--windows 95|98|me|nt4|2000|xp|7] [--user NAME]\n"
    "\n"
    "Makes the demo machine in DIR and writes the demo signature databases into the db folder\n"
    "of the installation.\n"
    "\n"
    "  --install-dir DIR  the installation to write the databases into (default: the new machine's\n"
    "                     InstallDir: this program's folder, or the machine's own folder of a shared\n"
    "                     installation)\n"
    "  --windows VERSION  the Windows version the machine reports (default 7)\n"
    "  --user NAME        the user's name (default: the host user's)\n"
    "  --help             show this text\n";

}  // namespace

int main(int argc, char** argv) {
  common::CommandLine line(true);
  line.Flag("--help").Valued("--install-dir", "a folder").Valued("--windows", "a version").Valued("--user", "a name");
  prefixtool::PrefixOptions options;
  std::optional<std::string> installDir;
  try {
    line.Read(argc, argv);
    if (line.ShowsHelp(kUsage)) return 0;
    if (line.Words().size() != 2 || line.Words().front() != "create") throw UsageError("give create and DIR");
    for (const auto& [option, value] : line.Given()) {
      if (option == "--install-dir")
        installDir = value;
      else if (prefixtool::applyPrefixOption(option, value, options) == prefixtool::PrefixOptionUse::BadValue)
        throw UsageError(option + " does not take " + value);
    }
  } catch (const UsageError& error) {
    return common::ShowUsageError("teskarun-demo", error, kUsage);
  }
  const std::string& folder = line.Words()[1];
  try {
    demo::CreateDemoMachine(folder, options);
    if (!installDir) {
      // The suite's installation for the new machine: the program folder, or for a shared
      // installation the machine's own folder of the suite.
      ::setenv("WINEPREFIX", std::filesystem::absolute(folder).c_str(), 1);
      installDir = platform::installDir();
      if (const std::string problem = platform::installDirProblem(); !problem.empty())
        throw std::runtime_error(problem);
    }
    demo::WriteDemoSignatures(*installDir);
    demo::CopyOptimizerFiles(platform::installDir(), *installDir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "teskarun-demo: %s\n", error.what());
    return 1;
  }
  std::printf(
      "demo machine created in %s; demo signatures written to %s\n"
      "run the suite on it with WINEPREFIX=%s\n",
      folder.c_str(), common::JoinPath(*installDir, "db").c_str(), folder.c_str());
  return 0;
}
