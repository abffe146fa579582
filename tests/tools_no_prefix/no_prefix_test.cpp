// Every tool that works on the machine, started without one (no WINEPREFIX and no ~/.wine, or a
// WINEPREFIX naming a folder that is not there), says which prefix it looked for, why that one, and
// how to choose one; it exits with its error code and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/shell_quoted.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuoted;

struct Tool {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  int errorCode;
};

const std::vector<Tool> kTools = {
    {"teskarun-scan", SCAN_TOOL, {"C:\\"}, 2},
    {"teskarun-scan in drive mode", SCAN_TOOL, {"--options", "0x1000"}, 2},
    {"teskarun-clean", CLEAN_TOOL, {"--preview"}, 2},
    {"teskarun-spyware", SPYWARE_TOOL, {}, 2},
    {"teskarun-spyware history", SPYWARE_TOOL, {"--history"}, 2},
    {"teskarun-report", REPORT_TOOL, {}, 2},
    {"regedit.exe", REGEDIT_PROGRAM, {"/e", "out.reg", "HKCU"}, 1},
};

struct Environment {
  const char* what;
  std::string assignments;  // before the command, in the shell's form
  fs::path lookedFor;
  const char* why;
};

TEST(ToolsWithoutAPrefix, SayWhichPrefixTheyLookedForAndHowToChooseOne) {
  testsupport::ScratchFolder home;
  testsupport::ScratchFolder work;
  testsupport::writeFile(home / "file", "not a folder");
  const std::vector<Environment> environments = {
      {"no WINEPREFIX, no ~/.wine", "env -u WINEPREFIX HOME=" + ShellQuoted(home.path().string()), home / ".wine",
       "WINEPREFIX is not set"},
      {"a WINEPREFIX that is not there", "WINEPREFIX=" + ShellQuoted((home / "gone").string()), home / "gone",
       "named by WINEPREFIX"},
      {"a WINEPREFIX naming a file", "WINEPREFIX=" + ShellQuoted((home / "file").string()), home / "file",
       "named by WINEPREFIX"},
  };
  for (const Tool& tool : kTools) {
    for (const Environment& environment : environments) {
      std::string command = "cd " + ShellQuoted(work.path().string()) + " && " + environment.assignments + " " +
                            ShellQuoted(tool.program);
      for (const std::string& argument : tool.arguments) command += " " + ShellQuoted(argument);
      command += " >" + ShellQuoted((work / "out").string()) + " 2>" + ShellQuoted((work / "err").string());
      const int status = std::system(command.c_str());
      const std::string errors = testsupport::readFile(work / "err");
      const std::string context = std::string(tool.name) + ", " + environment.what + ": " + errors;
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, tool.errorCode) << context;
      EXPECT_NE(errors.find("the prefix " + environment.lookedFor.string()), std::string::npos) << context;
      EXPECT_NE(errors.find(environment.why), std::string::npos) << context;
      EXPECT_NE(errors.find("WINEPREFIX=/path/to/prefix"), std::string::npos) << context;
      EXPECT_EQ(testsupport::readFile(work / "out"), "") << context;
      // Nothing made on the way: no prefix, no export.
      EXPECT_FALSE(fs::exists(environment.lookedFor) && fs::is_directory(environment.lookedFor)) << context;
      EXPECT_FALSE(fs::exists(work / "out.reg")) << context;
    }
  }
}

// --prefix naming no machine is refused with the reason, whatever WINEPREFIX says; nothing is made.
TEST(ToolsWithoutAPrefix, RefuseAPrefixOptionNamingNoMachine) {
  testsupport::ScratchFolder home;
  testsupport::ScratchFolder work;
  fs::create_directories(home / "half/drive_c");
  const struct {
    fs::path dir;
    const char* why;
  } folders[] = {{home / "gone", "it does not exist"}, {home / "half", "it holds no registry hive system.reg"}};
  for (const Tool& tool : kTools) {
    if (tool.program == std::string(REGEDIT_PROGRAM)) continue;  // a program of the machine: WINEPREFIX only
    for (const auto& [dir, why] : folders) {
      std::string command = "cd " + ShellQuoted(work.path().string()) +
                            " && HOME=" + ShellQuoted(home.path().string()) + " " + ShellQuoted(tool.program) +
                            " --prefix " + ShellQuoted(dir.string());
      for (const std::string& argument : tool.arguments) command += " " + ShellQuoted(argument);
      command += " >" + ShellQuoted((work / "out").string()) + " 2>" + ShellQuoted((work / "err").string());
      const int status = std::system(command.c_str());
      const std::string errors = testsupport::readFile(work / "err");
      const std::string context = std::string(tool.name) + ", " + dir.string() + ": " + errors;
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << context;
      EXPECT_NE(errors.find("--prefix " + dir.string() + " is not a Wine prefix: " + why), std::string::npos)
          << context;
      EXPECT_EQ(testsupport::readFile(work / "out"), "") << context;
    }
  }
  EXPECT_FALSE(fs::exists(home / "gone"));
}

}  // namespace
