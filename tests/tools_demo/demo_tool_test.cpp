// teskarun-demo run as a process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool through the shell with all output discarded and returns its exit status.
int RunDemoTool(const std::string& arguments) {
  const int status = std::system((std::string(DEMO_TOOL) + " " + arguments + " >/dev/null 2>&1").c_str());
  return WEXITSTATUS(status);
}

TEST(DemoTool, CreatesTheMachineAndTheSignaturesAndNeverTouchesAnExistingMachine) {
  testsupport::ScratchFolder scratch;
  const std::string machine = (scratch / "machine").string();
  const std::string install = (scratch / "install").string();
  ASSERT_EQ(RunDemoTool("create '" + machine + "' --install-dir '" + install + "' --user demo"), 0);
  EXPECT_TRUE(fs::exists(scratch / "machine" / "drive_c" / "users" / "demo" / "Downloads" / "free_game_setup.exe"));
  EXPECT_TRUE(fs::exists(scratch / "install" / "db" / "TeskarunAV01.xdb"));
  EXPECT_TRUE(fs::exists(scratch / "install" / "db" / "Teskarun01.xdb"));

  // Timestamp of user.reg before the second run, to show that the refused run rewrote nothing.
  const auto before = fs::last_write_time(scratch / "machine" / "user.reg");
  // An existing machine is refused with 1.
  EXPECT_EQ(RunDemoTool("create '" + machine + "' --install-dir '" + install + "' --user demo"), 1);
  EXPECT_EQ(fs::last_write_time(scratch / "machine" / "user.reg"), before);
  // Malformed command lines are refused with 2.
  EXPECT_EQ(RunDemoTool("create"), 2);
  EXPECT_EQ(RunDemoTool("create '" + machine + "' --windows 10"), 2);
}

}  // namespace
