// The spyware rules on a prefix laid out as Wine lays it out: the Desktop is a link to the user's
// host folder. The demo's Desktop trace is found through it and removed like any other, and the
// link itself is never taken for a folder to remove.
#include <gtest/gtest.h>

#include "tests/spyware_engine/removal_fixture.h"

namespace spyware_tests {
namespace {

constexpr const char* kTrace = "PopRich Deals.url";

class OwnFoldersSpyware : public RemovalTest {
 protected:
  void SetUp() override {
    testsupport::writeFile(desktopHost / kTrace, "[InternetShortcut]\r\nURL=http://deals.poprich.example/\r\n");
    testsupport::writeFile(desktopHost / "holiday.jpg", "the user's picture");
    const fs::path link = machine.host(machine.home()) / "Desktop";
    fs::remove_all(link);
    fs::create_directory_symlink(desktopHost.path(), link);
  }

  testsupport::ScratchFolder desktopHost;
};

TEST_F(OwnFoldersSpyware, TheDesktopTraceIsFoundThroughTheLinkAndRemovedWhileTheLinkStays) {
  machine.WriteSpywareDatabase(1, {{2, "adware", "PopRich Deals"}}, {{2, "5", {}, kTrace}});
  spyware::CSpywareEngine engine(machine.installDir());
  RecordingDetectionSink detected;
  engine.Detect({}, detected);
  ASSERT_EQ(detected.results.size(), 1u);
  ASSERT_TRUE(detected.results[0].found);
  ASSERT_EQ(detected.results[0].files.size(), 1u);
  const std::string desktop = "C:/users/" + machine.user() + "/Desktop";
  EXPECT_EQ(detected.results[0].files[0].folder, desktop);

  // The trace, and the Desktop itself named as a folder to remove: only the trace goes.
  const RecordingRemovalSink run = Remove({{"PopRich Deals", {detected.results[0].files[0], {desktop, ""}}}});
  EXPECT_EQ(run.summary.removed, 1u);
  EXPECT_FALSE(fs::exists(desktopHost / kTrace));
  EXPECT_EQ(testsupport::readFile(desktopHost / "holiday.jpg"), "the user's picture");
  EXPECT_TRUE(fs::is_symlink(machine.host(machine.home()) / "Desktop"));
}

}  // namespace
}  // namespace spyware_tests
