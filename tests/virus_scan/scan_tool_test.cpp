// teskarun-scan runs the same scan as the scan window, from a command line.
#include <gtest/gtest.h>

#include "tests/virus_scan/scan_tool_fixture.h"

namespace virus_tests {
namespace {

class ScanToolTest : public ScanToolFixture {};

TEST_F(ScanToolTest, PrintsEachDetectionAndASummary) {
  Infected("C:\\data\\bad.exe");
  machine.WriteFile("C:\\data\\good.txt", "fine");

  // A detection makes the exit 1; the first output line holds the virus name and the Windows path,
  // separated by a tab.
  const ToolRun run = Tool({"C:\\data"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Win32.Teskar.Body\tC:\\data\\bad.exe\n");
  EXPECT_NE(run.out.find("found 1"), std::string::npos) << run.out;
  // One history row is written, and only the clean file is cached; the infected file is not.
  EXPECT_EQ(machine.HistoryRows("SELECT type, result FROM scan_history;"), std::vector<std::string>{"2|2"});
  EXPECT_EQ(machine.HistoryRows("SELECT path FROM file_info;"), std::vector<std::string>{"C:\\data\\good.txt"});
}

TEST_F(ScanToolTest, FilesNotScannedWholeAreCountedInTheSummary) {
  const std::string huge = "C:\\data\\huge.bin";
  machine.WriteFile(huge, Carrying(kBodyMarkerHex));
  // One byte past the limit makes the file too long to scan whole, so it is counted as such and
  // not cached, and the run exits 0 with nothing found.
  fs::resize_file(machine.host(huge), virus::kWholeFileScanLimit + 1);
  machine.WriteFile("C:\\data\\good.txt", "fine");

  const ToolRun run = Tool({"C:\\data"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(" files, skipped 0 unchanged, 1 not scanned whole and 0 not regular or unreadable, found 0\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(machine.HistoryRows("SELECT path FROM file_info;"), std::vector<std::string>{"C:\\data\\good.txt"});
}

TEST_F(ScanToolTest, HostPathsAndOptionsAreAccepted) {
  Infected("C:\\data\\bad.txt");
  // The same folder given as a host path, which the tool prints back in its Windows form.
  const std::string host = machine.host("C:\\data").string();

  // With these options the .txt file's detection is not listed, while without them it is.
  const ToolRun filtered = Tool({"--options", "0x0001", "--quiet", host});
  EXPECT_EQ(filtered.exitCode, 0) << filtered.err;
  EXPECT_EQ(filtered.out, "");
  const ToolRun all = Tool({"--quiet", host});
  EXPECT_EQ(all.exitCode, 1) << all.err;
  EXPECT_EQ(all.out, "Win32.Teskar.Body\tC:\\data\\bad.txt\n");
}

TEST_F(ScanToolTest, FailuresExitWithTwo) {
  machine.WriteFile("C:\\data\\x.txt", "x");
  // A missing target, no target at all, and options that are not a number each exit with 2.
  EXPECT_EQ(Tool({"C:\\nowhere"}).exitCode, 2);
  EXPECT_EQ(Tool({}).exitCode, 2);
  EXPECT_EQ(Tool({"--options", "twelve", "C:\\data"}).exitCode, 2);

  // Deleting signature file 1 leaves the tool with no signatures.
  platform::deleteFile(virus::AvDatabasePath(machine.installDir(), 1));
  const ToolRun unsigned_ = Tool({"C:\\data"});
  EXPECT_EQ(unsigned_.exitCode, 2);
  EXPECT_NE(unsigned_.err.find("no signatures"), std::string::npos) << unsigned_.err;
}

// Signatures the engine refuses every one of are no signatures: nothing is scanned or remembered,
// so the file is found once good signatures are back, also by a scan that skips unchanged files.
TEST_F(ScanToolTest, SignaturesThatAreAllMalformedScanNothingAndCacheNothing) {
  Infected("C:\\data\\bad.exe");
  machine.WriteFile("C:\\data\\good.txt", "fine");
  // Both rows are malformed: one has a body that is not hex, the other has no equals sign.
  machine.WriteAvDatabase(1, {{2, 0, "Teskar.Broken:0:*:zz-not-hex"}, {0, 0, "no equals sign"}});
  const ToolRun broken = Tool({"--options", "0x0010", "C:\\data"});
  EXPECT_EQ(broken.exitCode, 2) << broken.out;
  EXPECT_NE(broken.err.find("no signatures: no usable signature"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.out, "");
  EXPECT_TRUE(machine.HistoryRows("SELECT path FROM file_info;").empty());

  // The same options as the broken run; the file is found because that run cached nothing.
  machine.WriteAvDatabase(1, {BodyRow("Teskar.Body", kBodyMarkerHex)});
  const ToolRun good = Tool({"--options", "0x0010", "--quiet", "C:\\data"});
  EXPECT_EQ(good.exitCode, 1) << good.err;
  EXPECT_EQ(good.out, "Win32.Teskar.Body\tC:\\data\\bad.exe\n");
}

// A target that is a link to its drive's root is walked from the root: the paths below it have one
// separator after the drive, as every other path has.
TEST_F(ScanToolTest, ALinkToTheDrivesRootGivesPathsWithOneSeparator) {
  Infected("C:\\bad.exe");
  Infected("C:\\data\\deeper\\worse.exe");
  fs::create_directories(machine.host("C:\\data"));
  // The link points at the canonical host folder of C:'s root, so walking it reaches the whole
  // drive.
  fs::create_directory_symlink(fs::canonical(machine.host("C:\\")), machine.host("C:\\data") / "up");
  const ToolRun run = Tool({"--quiet", "C:\\data\\up"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.out.find("\tC:\\bad.exe\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\tC:\\data\\deeper\\worse.exe\n"), std::string::npos) << run.out;
  // The text searched for is a colon followed by two backslashes, which would mark a doubled
  // separator after the drive.
  EXPECT_EQ(run.out.find(":\\\\"), std::string::npos) << run.out;
}

TEST_F(ScanToolTest, AHistoryThatCannotBeWrittenBackExitsWithTwo) {
  machine.WriteFile("C:\\data\\good.txt", "fine");
  const fs::path history = machine.host(machine.historyPath());
  // The scan runs while the history file has lost every write permission, so its rows cannot be
  // written back.
  fs::permissions(history, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const ToolRun run = Tool({"C:\\data"});
  fs::permissions(history, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(run.exitCode, 2) << run.out;
  EXPECT_NE(run.err.find("not written back"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace virus_tests
