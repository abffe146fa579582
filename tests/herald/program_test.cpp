// herald.exe: one notifier at a time, and what it does without its argument or its language module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "herald/ui/herald_app.h"
#include "platform/messages.h"
#include "tests/support/peer_process.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;

// Opens the mutex without taking it; alreadyExisted is true only when another holder made it
// first. A failed create counts as not held.
bool MutexHeld() {
  std::optional<platform::NamedMutex> probe = platform::NamedMutex::create(herald::kMutexName, false);
  return probe && probe->alreadyExisted();
}

TEST(HeraldProgram, ASecondNotifierEndsAtOnceWhileTheFirstShows) {
  testsupport::TemporaryPrefix prefix;
  const fs::path installDir = prefix.onDriveC("Teskarun");
  fs::create_directories(installDir);
  fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "kor.dll", installDir / "kor.dll");
  fs::copy_file(HERALD_PROGRAM, installDir / "herald.exe");
  // The children inherit the offscreen platform through the environment, so they need no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  platform::ProcessHandle first = testsupport::startPeer((installDir / "herald.exe").string(), "\"C:\\Teskarun\"");
  // Waiting for the mutex makes sure the first notifier has claimed it before the second starts.
  ASSERT_TRUE(testsupport::eventually(MutexHeld));
  platform::ProcessHandle second = testsupport::startPeer((installDir / "herald.exe").string(), "\"C:\\Teskarun\"");
  EXPECT_EQ(testsupport::exitCodeOf(second), 0u);
  // The first is still running; terminate ends it so it does not outlive the test.
  EXPECT_FALSE(first.waitForExit(0));
  first.terminate(1);
  // Without an argument it ends after loading its module.
  platform::ProcessHandle bare = testsupport::startPeer((installDir / "herald.exe").string(), "");
  EXPECT_EQ(testsupport::exitCodeOf(bare), 0u);
}

TEST(HeraldProgram, WithoutItsLanguageModuleItSaysSoAndEnds) {
  testsupport::TemporaryPrefix prefix;
  testsupport::QtTestApplication();
  testsupport::RecordingMessageBoxes boxes;
  fs::create_directories(prefix.onDriveC("Teskarun"));
  // The install folder holds no kor.dll, so the program shows a fixed English box with an empty
  // caption and still returns 0.
  EXPECT_EQ(herald::RunHerald({"C:\\Teskarun\\herald.exe", "C:\\Teskarun"}), 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "resource not founded");
  EXPECT_EQ(boxes.Boxes()[0].caption, "");

  // While another notifier holds the mutex nothing is loaded or shown.
  std::optional<platform::NamedMutex> held = platform::NamedMutex::create(herald::kMutexName, true);
  ASSERT_TRUE(held);
  EXPECT_EQ(herald::RunHerald({"C:\\Teskarun\\herald.exe", "C:\\Teskarun"}), 0);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

}  // namespace
