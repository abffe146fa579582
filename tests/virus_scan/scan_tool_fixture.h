#pragma once
// teskarun-scan as a program of the machine: installed in its InstallDir, which it finds from its own
// place, the machine inherited through WINEPREFIX; each run's exit code and output kept.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/shell_quoted.h"
#include "tests/virus_scan/scan_fixture.h"

namespace virus_tests {

class ScanToolFixture : public ScanTest {
 protected:
  struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
  };

  void SetUp() override {
    ScanTest::SetUp();
    tool_ = machine.host(machine.installDir() + "\\teskarun-scan");
    fs::copy_file(SCAN_TOOL, tool_);
  }

  ToolRun Tool(const std::vector<std::string>& arguments) {
    std::string command = environment_ + testsupport::ShellQuoted(tool_.string());
    for (const std::string& argument : arguments) command += " " + testsupport::ShellQuoted(argument);
    command += " >" + testsupport::ShellQuoted((output_ / "out").string()) + " 2>" +
               testsupport::ShellQuoted((output_ / "err").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::readFile(output_ / "out"),
            testsupport::readFile(output_ / "err")};
  }

  fs::path tool_;
  std::string environment_;  // assignments before the command, in the shell's form
  testsupport::ScratchFolder outputFolder_;
  const fs::path output_ = outputFolder_.path();
};

}  // namespace virus_tests
