// The startup-program engine on a machine that fights back: FIFOs and links in the Startup folders,
// large files, awkward names, a read-only backup index.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/optimization_startup/startup_fixture.h"

namespace optimization_tests {
namespace {

using optimization::CStartProgram;
using optimization::StartProgramFlavour;
const platform::HKEY kUser = platform::HKEY_CURRENT_USER;

class HostileStartupTest : public ::testing::Test {
 protected:
  void SetUp() override { machine.WriteRatings({{"JUSCHED.EXE", "D"}}); }
  StartupMachine machine;
  testsupport::ScratchFolder outside;  // a folder off the machine's drives
};

TEST_F(HostileStartupTest, FifosLinksAndLargeFilesInAStartupFolder) {
  const std::string startup = machine.UserStartup();
  const fs::path folder = machine.host(startup);
  ASSERT_EQ(mkfifo((folder / "pipe.lnk").c_str(), 0644), 0);
  testsupport::writeFile(outside / "outside.lnk", "a file off the machine");
  fs::create_symlink(outside / "outside.lnk", folder / "Link Out.lnk");
  fs::create_symlink(folder / "Loop B.lnk", folder / "Loop A.lnk");
  fs::create_symlink(folder / "Loop A.lnk", folder / "Loop B.lnk");
  machine.WriteFile(startup + "\\Large.lnk", std::string(11 << 20, 'L'));
  machine.WriteShortcut(startup, "바로 가기 & Bob's (x86) [1].lnk");
  // A colon, a double quote or a line break cannot be in a Windows name: such a file has a Windows
  // name of its own (the character as U+F000 + its code) and goes and comes back like any other.
  const char* const awkward[] = {"colon: here.lnk", "line\nbreak.lnk", "\"quoted\".lnk"};
  for (const char* name : awkward) testsupport::writeFile(folder / name, std::string("awkward ") + name);

  int found = 0, switchedOff = 0;
  CStartProgram(machine.installDir()).Optimize(&found, &switchedOff);
  // The large file and the awkward name are backed up whole and switched off; the FIFO, the link out
  // of the drive and the loop cannot be copied, so they stay where they are, and so does the file
  // the link leads to.
  EXPECT_EQ(machine.ReadFile(machine.BackupFolder() + "\\Large.lnk").size(), size_t(11) << 20);
  EXPECT_TRUE(machine.Exists(machine.BackupFolder() + "\\바로 가기 & Bob's (x86) [1].lnk"));
  for (const char* name : awkward) {
    EXPECT_FALSE(fs::exists(folder / name)) << name;
    EXPECT_EQ(machine.ReadFile(machine.BackupFolder() + "\\" + platform::windowsNameOf(name)),
              std::string("awkward ") + name);
  }
  EXPECT_TRUE(fs::is_fifo(folder / "pipe.lnk"));
  EXPECT_TRUE(fs::is_symlink(folder / "Link Out.lnk"));
  EXPECT_TRUE(fs::is_symlink(folder / "Loop A.lnk"));
  EXPECT_EQ(testsupport::readFile(outside / "outside.lnk"), "a file off the machine");
  EXPECT_FALSE(fs::exists(folder / "Large.lnk"));

  EXPECT_TRUE(CStartProgram(machine.installDir()).RestoreAll());
  EXPECT_EQ(machine.ReadFile(startup + "\\Large.lnk").size(), size_t(11) << 20);
  EXPECT_TRUE(machine.Exists(startup + "\\바로 가기 & Bob's (x86) [1].lnk"));
  for (const char* name : awkward)
    EXPECT_EQ(testsupport::readFile(folder / name), std::string("awkward ") + name) << name;

  // The startup manager lists them all without waiting on the FIFO.
  const auto rows = CStartProgram(machine.installDir(), StartProgramFlavour::StartupManager).ListEntries();
  EXPECT_EQ(rows.size(), 9u);
}

TEST_F(HostileStartupTest, ARunValueNamingAFifoOrALinkOutOfTheDrive) {
  fs::create_directories(machine.host("C:\\Tools"));
  ASSERT_EQ(mkfifo(machine.host("C:\\Tools\\pipe.exe").c_str(), 0644), 0);
  fs::create_symlink(outside / "real.exe", machine.host("C:\\Tools\\away.exe"));
  StartupMachine::SetRunValue(kUser, "Pipe", "C:\\Tools\\pipe.exe");
  StartupMachine::SetRunValue(kUser, "Away", "C:\\Tools\\away.exe");
  StartupMachine::SetRunValue(kUser, "Long", "C:\\Tools\\" + std::string(5000, 'x') + ".exe");
  StartupMachine::SetRunValue(kUser, "Colon:Name", "C:\\Tools\\con.exe:stream");
  int found = 0, switchedOff = 0;
  CStartProgram engine(machine.installDir());
  engine.Optimize(&found, &switchedOff);
  EXPECT_EQ(switchedOff, 4);  // no version information anywhere: all switched off, with their lines
  EXPECT_TRUE(engine.RestoreAll());
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Long"), "C:\\Tools\\" + std::string(5000, 'x') + ".exe");
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Colon:Name"), "C:\\Tools\\con.exe:stream");
  EXPECT_EQ(StartupMachine::RunValue(kUser, "Pipe"), "C:\\Tools\\pipe.exe");
}

TEST_F(HostileStartupTest, AReadOnlyBackupIndexKeepsEveryValue) {
  StartupMachine::SetRunValue(kUser, "First", "lost1.exe");
  machine.WriteFile(machine.BackupIndex(), "");
  ASSERT_TRUE(platform::setFileAttributes(machine.BackupIndex(), platform::FILE_ATTRIBUTE_READONLY));
  int found = 0, switchedOff = 0;
  CStartProgram(machine.installDir()).Optimize(&found, &switchedOff);
  EXPECT_EQ(switchedOff, 0);
  EXPECT_EQ(StartupMachine::RunValue(kUser, "First"), "lost1.exe");
}

}  // namespace
}  // namespace optimization_tests
