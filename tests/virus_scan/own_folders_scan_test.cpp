// The virus scan on a prefix laid out as Wine lays it out: the user's Desktop and Downloads are
// links to the user's host folders. A downloaded infected file there is the machine's: found,
// listed under the Desktop's name, and treated; a link in it that leaves it is never entered.
#include <gtest/gtest.h>

#include "tests/virus_scan/scan_fixture.h"

namespace virus_tests {
namespace {

class OwnFoldersScan : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    testsupport::writeFile(home / "bad.exe", Carrying(kBodyMarkerHex));
    testsupport::writeFile(home / "clean.txt", "clean bytes");
    testsupport::writeFile(elsewhere / "far.exe", Carrying(kBodyMarkerHex));
    fs::create_directory_symlink(elsewhere.path(), home / "escape");
    // Wine links both to the home folder itself when the host has no folders of those names.
    for (const char* folder : {"Desktop", "Downloads"}) {
      const fs::path link = machine.prefix().onDriveC("users/" + machine.prefix().userName() + "/" + folder);
      fs::remove_all(link);
      fs::create_directory_symlink(home.path(), link);
    }
  }
  std::string Profile() const { return "C:\\users\\" + machine.prefix().userName(); }

  testsupport::ScratchFolder home;
  testsupport::ScratchFolder elsewhere;
};

TEST_F(OwnFoldersScan, AnInfectedFileInTheUsersLinkedFolderIsFoundOnceAndNothingBeyondIt) {
  const std::string desktopFile = Profile() + "\\Desktop\\bad.exe";
  const std::string downloadsFile = Profile() + "\\Downloads\\bad.exe";
  struct Case {
    std::vector<std::string> targets;
    std::set<std::string> listed;
  } cases[] = {
      {{Profile() + "\\Desktop"}, {desktopFile}},
      {{Profile() + "\\Downloads"}, {downloadsFile}},
      {{desktopFile}, {desktopFile}},
      // Both names lead to one folder: it is walked once, under the first name met.
      {{Profile()}, {desktopFile}},
  };
  for (const Case& c : cases) {
    const Finished scan = Scan(0, c.targets);
    ASSERT_TRUE(scan.started) << c.targets[0];
    EXPECT_EQ(scan.paths, c.listed) << c.targets[0];
  }
}

TEST_F(OwnFoldersScan, TheInfectedFileIsTreatedThroughTheLinkAndTheLinkStays) {
  virus::CVirusScanSession session(machine.installDir(), 0, observer);
  ASSERT_TRUE(session.Start({Profile() + "\\Desktop"}));
  session.WaitForWorkers();
  ASSERT_EQ(session.Results().Count(), 1u);
  session.StopOrTreat();  // idle after the scan: the treat command
  session.WaitForWorkers();
  EXPECT_EQ(session.Results().Row(0).treatment, virus::TreatmentState::Treated);
  EXPECT_FALSE(fs::exists(home / "bad.exe"));
  EXPECT_EQ(testsupport::readFile(home / "clean.txt"), "clean bytes");
  EXPECT_TRUE(fs::exists(elsewhere / "far.exe"));
  EXPECT_TRUE(fs::is_symlink(machine.prefix().onDriveC("users/" + machine.prefix().userName() + "/Desktop")));
}

}  // namespace
}  // namespace virus_tests
