// teskarun-scan on another machine than WINEPREFIX's (--prefix) and on every machine of the user
// (--all-prefixes), on a home folder laid out by the test with a second machine beside the test's.
#include <gtest/gtest.h>

#include "tests/support/running_wineserver.h"
#include "tests/virus_scan/scan_tool_fixture.h"
#include "tools/teskarun-prefix/prefix_creator.h"

namespace virus_tests {
namespace {

// Lays out a home folder with a second machine in the place the tool searches, beside the machine
// WINEPREFIX names, so that --all-prefixes finds exactly two machines.
class ScanToolPrefixesTest : public ScanToolFixture {
 protected:
  void SetUp() override {
    ScanToolFixture::SetUp();
    // The second machine where winetricks keeps them, under a name with Hangul, quotes and a blank.
    second_ = home_ / ".local/share/wineprefixes/게임 \"둘\" 'x'";
    prefixtool::CreatePrefix(second_);
    // Canonical, because each heading compares this path's text with the text the tool prints.
    first_ = fs::canonical(machine.prefix().root());
    // The fixture puts environment_ in front of every command, so each run sees HOME as this
    // test's home folder; the quoting keeps the path whole.
    environment_ = "HOME=" + testsupport::ShellQuoted(home_.string()) + " ";
    // Each machine holds one infected file under its own name, so each detection line shows which
    // machine it came from.
    Infected("C:\\data\\bad.exe");
    testsupport::writeFile(second_ / "drive_c/data/other.exe", Carrying(kBodyMarkerHex));
  }
  // Builds one heading line; for example, Heading("/h/p", "winetricks") gives
  // "prefix\t/h/p\twinetricks\n".
  static std::string Heading(const fs::path& prefix, const std::string& manager) {
    return "prefix\t" + prefix.string() + "\t" + manager + "\n";
  }

  // Declared before home_, so it is built first: members are initialised in the order they are
  // declared.
  testsupport::ScratchFolder homeFolder_;
  const fs::path home_ = homeFolder_.path();
  fs::path first_, second_;
};

// The WINEPREFIX machine comes first and the winetricks one second; exit 1 means detections were
// found and nothing failed.
TEST_F(ScanToolPrefixesTest, EveryPrefixIsScannedUnderItsHeading) {
  const ToolRun run = Tool({"--all-prefixes", "--quiet", "C:\\data"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, Heading(first_, "WINEPREFIX") + "Win32.Teskar.Body\tC:\\data\\bad.exe\n" +
                         Heading(second_, "winetricks") + "Win32.Teskar.Body\tC:\\data\\other.exe\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(ScanToolPrefixesTest, APrefixThatFailsIsSaidSoAndTheOthersAreStillScanned) {
  // With its target gone, the second machine's scan fails; its heading is still printed with
  // nothing under it, and exit 2 wins over the first machine's detection.
  fs::remove_all(second_ / "drive_c/data");
  ToolRun run = Tool({"--all-prefixes", "--quiet", "C:\\data"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out,
            Heading(first_, "WINEPREFIX") + "Win32.Teskar.Body\tC:\\data\\bad.exe\n" + Heading(second_, "winetricks"));
  EXPECT_NE(run.err.find("C:\\data: no such file or folder"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(second_.string() + ": not done in full"), std::string::npos) << run.err;

  // The first machine fails, the second is still scanned.
  testsupport::writeFile(second_ / "drive_c/data/other.exe", Carrying(kBodyMarkerHex));
  // The roles are reversed: the first machine's heading stands empty, the second's detection
  // follows it, and the exit is still 2.
  fs::remove_all(machine.host("C:\\data"));
  run = Tool({"--all-prefixes", "--quiet", "C:\\data"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, Heading(first_, "WINEPREFIX") + Heading(second_, "winetricks") +
                         "Win32.Teskar.Body\tC:\\data\\other.exe\n");
}

TEST_F(ScanToolPrefixesTest, APrefixWithAWineserverRunningIsSkippedAndSaidSo) {
  // The wineserver runs on the second machine for as long as this object lives, so that machine's
  // heading appears but nothing is scanned under it.
  testsupport::RunningWineserver server(second_, REGISTRY_HELPER);
  const ToolRun run = Tool({"--all-prefixes", "--quiet", "C:\\data"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out,
            Heading(first_, "WINEPREFIX") + "Win32.Teskar.Body\tC:\\data\\bad.exe\n" + Heading(second_, "winetricks"));
  EXPECT_NE(run.err.find(second_.string() + ": skipped: a wineserver runs on it"), std::string::npos) << run.err;
}

TEST_F(ScanToolPrefixesTest, NoPrefixFoundIsAnError) {
  // Removing WINEPREFIX and pointing HOME at an empty folder leaves no machine to find, so nothing
  // at all is printed.
  environment_ = "env -u WINEPREFIX HOME=" + testsupport::ShellQuoted((home_ / "empty").string()) + " ";
  fs::create_directories(home_ / "empty");
  const ToolRun run = Tool({"--all-prefixes", "C:\\data"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("no prefix found"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(ScanToolPrefixesTest, PrefixChoosesTheMachineInsteadOfWineprefix) {
  // Only the chosen machine is scanned, and its detection is listed without any heading.
  const ToolRun run = Tool({"--prefix", second_.string(), "--quiet", "C:\\data"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, "Win32.Teskar.Body\tC:\\data\\other.exe\n");

  // A relative DIR is taken from the current folder.
  environment_ += "cd " + testsupport::ShellQuoted(second_.parent_path().string()) + " && ";
  const ToolRun relative = Tool({"--prefix", second_.filename().string(), "--quiet", "C:\\data"});
  EXPECT_EQ(relative.out, "Win32.Teskar.Body\tC:\\data\\other.exe\n") << relative.err;
}

// The cases cover a path that does not exist, a plain file, and a folder that has drive_c but no
// system.reg; each one is refused with its own reason.
TEST_F(ScanToolPrefixesTest, PrefixRefusesWhatIsNotAPrefix) {
  fs::create_directories(home_ / "plain folder/drive_c");
  testsupport::writeFile(home_ / "a file", "x");
  const struct {
    fs::path dir;
    const char* why;
  } cases[] = {
      {home_ / "gone", "it does not exist"},
      {home_ / "a file", "it is not a folder"},
      {home_ / "plain folder", "it holds no registry hive system.reg"},
  };
  for (const auto& [dir, why] : cases) {
    const ToolRun run = Tool({"--prefix", dir.string(), "C:\\data"});
    EXPECT_EQ(run.exitCode, 2) << dir;
    EXPECT_NE(run.err.find("--prefix " + dir.string() + " is not a Wine prefix: " + why), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << dir;
  }
  // Refusing a path does not create it.
  EXPECT_FALSE(fs::exists(home_ / "gone"));
  // The two options are refused together even when the --prefix folder is a real machine.
  const ToolRun both = Tool({"--prefix", second_.string(), "--all-prefixes", "C:\\data"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_NE(both.err.find("--prefix and --all-prefixes cannot be combined"), std::string::npos) << both.err;
}

}  // namespace
}  // namespace virus_tests
