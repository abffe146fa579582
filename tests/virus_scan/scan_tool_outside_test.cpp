// teskarun-scan and targets that lead out of the machine: a link leaving its drive is named as
// skipped, never scanned as an empty folder or reported missing, and the other targets are scanned.
#include <gtest/gtest.h>

#include "tests/virus_scan/scan_tool_fixture.h"

namespace virus_tests {
namespace {

class ScanToolOutsideTest : public ScanToolFixture {};

TEST_F(ScanToolOutsideTest, ATargetLeadingOutsideTheMachineIsSaidToBeSkipped) {
  // As Wine links a profile's Desktop to the host's home: an infected file there is not the machine's.
  testsupport::ScratchFolder home;
  testsupport::writeFile(home / "bad.exe", Carrying(kBodyMarkerHex));
  fs::create_directories(machine.host("C:\\users\\me"));
  fs::create_symlink(home.path(), machine.host("C:\\users\\me") / "Desktop");
  Infected("C:\\data\\bad.exe");
  const std::string desktop = "C:\\users\\me\\Desktop";
  const struct {
    std::string target;  // as given on the command line
  } skipped[] = {{desktop}, {desktop + "\\bad.exe"}, {(machine.prefix().driveC() / "users/me/Desktop").string()}};

  for (const auto& c : skipped) {
    const ToolRun run = Tool({c.target, "C:\\data"});
    EXPECT_EQ(run.err, "teskarun-scan: " + c.target + ": skipped: leads outside the machine\n") << c.target;
    // The other target is scanned as usual, and only its detection is listed.
    EXPECT_EQ(run.exitCode, 1) << c.target << ": " << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Win32.Teskar.Body\tC:\\data\\bad.exe\n") << run.out;
    EXPECT_EQ(run.out.find("Desktop"), std::string::npos) << run.out;
  }
  EXPECT_TRUE(fs::exists(home / "bad.exe"));
}

}  // namespace
}  // namespace virus_tests
