// tunedesk on a fresh demo machine: the updater it refreshes and starts at every start is there now,
// so no "cannot start" box holds up its start, and one tunedesk at a time holds between two real
// processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/resources/resource_module.h"
#include "platform/messages.h"
#include "platform/processes.h"
#include "platform/windows_path.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tools/teskarun-prefix/prefix_creator.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMainWindowTitle = 5141;

bool UpdaterRunning() {
  for (const platform::ProcessEntry& process : platform::listProcesses())
    if (platform::equalsIgnoringCase(process.imagePath, "C:\\windows\\refresher.exe")) return true;
  return false;
}

TEST(TunedeskStart, OnAFreshDemoMachineTheUpdaterStartsAndASecondTunedeskGivesWay) {
  testsupport::ScratchFolder scratch;
  const fs::path machine = scratch / "demo-prefix";
  const fs::path installDir = machine / "drive_c" / "Teskarun";
  platform::StartResult demo =
      platform::startProcess(testsupport::quoted(DEMO_PROGRAM) + " create " + testsupport::quoted(machine.string()) +
                             " --install-dir " + testsupport::quoted(installDir.string()));
  ASSERT_TRUE(demo) << demo.message;
  ASSERT_EQ(testsupport::exitCodeOf(demo.process), 0u);
  prefixtool::PrefixSelection selection(machine);

  // The installation as the build lays it out, in C:\Teskarun of the demo machine.
  for (const char* file : {"tunedesk.exe", "refresher.exe", "kor.dll", "env.conf"})
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / file, installDir / file);
  for (const auto& entry : fs::directory_iterator(fs::path(TESKAR_INSTALL_DIR) / "db"))
    fs::copy_file(entry.path(), installDir / "db" / entry.path().filename(), fs::copy_options::skip_existing);
  fs::create_directories(installDir / "temp");

  // Headless, with real message boxes: a box at start would hold tunedesk before its window. The
  // updater's list goes to a closed port on 127.0.0.1, so it finds nothing and nothing leaves the
  // machine.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("TUNEDESK_PAGE_PICTURES");
  for (const char* variable : {"no_proxy", "NO_PROXY"}) unsetenv(variable);
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  const std::string title =
      common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll")->Text(kMainWindowTitle);
  ASSERT_FALSE(title.empty());

  platform::ProcessHandle first = testsupport::startPeer((installDir / "tunedesk.exe").string(), "");
  const bool windowShown = testsupport::eventually([&] { return bool(platform::findWindow("", title)); });
  if (!windowShown) first.terminate(1);
  ASSERT_TRUE(windowShown) << "tunedesk did not reach its main window";
  EXPECT_TRUE(fs::exists(machine / "drive_c" / "windows" / "refresher.exe"));

  platform::ProcessHandle second = testsupport::startPeer((installDir / "tunedesk.exe").string(), "8");
  const std::optional<uint32_t> secondCode = testsupport::exitCodeOf(second);
  if (!secondCode) second.terminate(1);
  EXPECT_EQ(secondCode, 0u);
  EXPECT_FALSE(first.waitForExit(0));

  // The updater found nothing and ended by itself.
  EXPECT_TRUE(testsupport::eventually([] { return !UpdaterRunning(); }));
  first.terminate(1);
  unsetenv("http_proxy");
}

}  // namespace
