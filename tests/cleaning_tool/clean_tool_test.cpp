// teskarun-clean run as a process on a temporary prefix: its usage errors, the preview in text and
// JSON (which changes nothing), the apply with its backups, the registry left alone without its
// backup, the recycle bin, and the refusal while a wineserver runs on the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "common/registry/well_known_keys.h"
#include "platform/code_pages.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "tests/cleaning_engines/cleaning_fixture.h"
#include "tests/support/peer_process.h"
#include "tests/support/running_wineserver.h"
#include "tests/support/shell_quoted.h"
#include "tests/support/wine_prefix.h"

namespace cleaning_tests {
namespace {

using testsupport::ShellQuoted;

// A Windows path as a JSON string holds it: each backslash doubled.
std::string Replace(const std::string& path) {
  std::string json;
  for (char c : path) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return json;
}

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;              // standard error
};

class CleanToolTest : public ::testing::Test {
 protected:
  ToolRun Tool(const std::string& arguments) const {
    const fs::path out = scratch / "out", err = scratch / "err";
    const std::string command = environment + ShellQuoted(CLEAN_TOOL) + " " + arguments + " --install-dir " +
                                ShellQuoted(machine.installDir()) + " >" + ShellQuoted(out.string()) + " 2>" +
                                ShellQuoted(err.string());
    const int status = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream text(testsupport::readFile(out));
    for (std::string line; std::getline(text, line);) run.lines.push_back(line);
    run.errors = testsupport::readFile(err);
    return run;
  }
  ToolRun ToolWithoutInstallDir(const std::string& arguments) const {
    const std::string command =
        ShellQuoted(CLEAN_TOOL) + " " + arguments + " >/dev/null 2>" + ShellQuoted((scratch / "err").string());
    const int status = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = testsupport::readFile(scratch / "err");
    return run;
  }
  std::string Key(const std::string& below) const { return kHistoryKey + "\\" + below; }
  void Populate() const {
    machine.WriteText(Key("txt"), "a", "C:\\gone\\a.txt");
    machine.WriteFile("C:\\Games\\Error.LOG", "game log");
    machine.WriteFile("C:\\windows\\temp\\junk.tmp", "temporary");
    machine.WriteText(common::keys::kTypedUrls, "url1", "http://site.example/");
  }

  CleaningMachine machine;
  testsupport::ScratchFolder scratch;
  std::string environment;  // assignments before the command, in the shell's form
};

TEST_F(CleanToolTest, WrongUsageIsRefused) {
  for (const char* arguments : {"", "--preview --apply", "--preview --bogus", "--preview --categories 3,x",
                                "--preview --categories 12", "--apply --install-dir"}) {
    const ToolRun run = ToolWithoutInstallDir(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.errors.find("Usage:"), std::string::npos) << arguments;
  }
  EXPECT_EQ(ToolWithoutInstallDir("--help").status, 0);
}

TEST_F(CleanToolTest, ThePreviewListsEachItemAndChangesNothing) {
  Populate();
  ToolRun run = Tool("--preview");
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "registry\tHKEY_CURRENT_USER\\" + Key("txt") + "\ta\tC:\\gone\\a.txt",
                           "disk\tC:\\Games\\Error.LOG\t8\tbackup",
                           "disk\tC:\\windows\\temp\\junk.tmp\t9\tnobackup",
                           "history\t5\tHKEY_CURRENT_USER\\" + std::string(common::keys::kTypedUrls) +
                               "\\url1\thttp://site.example/",
                           "total\tregistry 1\tdisk 2\t17\thistory 1",
                       }));
  EXPECT_TRUE(machine.KeyExists(Key("txt")));
  EXPECT_TRUE(machine.Exists("C:\\Games\\Error.LOG"));
  EXPECT_TRUE(machine.Exists("C:\\windows\\temp\\junk.tmp"));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, common::keys::kTypedUrls, "url1"),
            "http://site.example/");

  // Only the cleaners asked for.
  run = Tool("--preview --disk");
  EXPECT_EQ(run.lines.size(), 3u);
  run = Tool("--preview --history --categories 0,8");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"total\tregistry 0\tdisk 0\t0\thistory 0"}));
}

TEST_F(CleanToolTest, JsonLinesCarryAnyTextSafely) {
  // Quotes, a tab and Hangul in registry data; a file name that is not UTF-8.
  machine.WriteText(Key("txt"), "이름", "C:\\x\\\"q\"\t한.txt");
  const fs::path odd = machine.prefix().driveC() / "windows" / "temp" / "bad\xff.tmp";
  testsupport::writeFile(odd, "x");
  ToolRun run = Tool("--preview --json --registry --disk");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.lines,
      (std::vector<std::string>{
          "{\"cleaner\":\"registry\",\"key\":\"HKEY_CURRENT_USER\\\\" + Replace(Key("txt")) +
              "\",\"name\":\"이름\",\"data\":\"C:\\\\x\\\\\\\"q\\\"\\u0009한.txt\"}",
          "{\"cleaner\":\"disk\",\"path\":\"C:\\\\windows\\\\temp\\\\bad\\ufffd.tmp\",\"size\":1,\"backup\":false}",
          "{\"total\":{\"registry\":1,\"disk\":1,\"bytes\":1,\"history\":0}}",
      }));
  // Text output keeps each item on its line: the tab in the data becomes a blank.
  run = Tool("--preview --registry");
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0], "registry\tHKEY_CURRENT_USER\\" + Key("txt") + "\t이름\tC:\\x\\\"q\" 한.txt");
}

// Byte sequences that look like UTF-8 and are not (an overlong "/", a lone surrogate, a code point
// past U+10FFFF, a lead byte no character starts with) each become U+FFFD: every line is UTF-8.
TEST_F(CleanToolTest, JsonLinesAreValidUtf8WhateverTheNames) {
  const fs::path temp = machine.prefix().driveC() / "windows" / "temp";
  for (const char* name :
       {"overlong\xC0\xAF.tmp", "surrogate\xED\xA0\x80.tmp", "beyond\xF4\x90\x80\x80.tmp", "lead\xF5\x80\x80\x80.tmp"})
    testsupport::writeFile(temp / name, "x");
  const ToolRun run = Tool("--preview --json --disk");
  EXPECT_EQ(run.status, 1) << run.errors;
  ASSERT_EQ(run.lines.size(), 5u);
  for (const std::string& line : run.lines) {
    EXPECT_TRUE(platform::isValidUtf8(line)) << line;
    if (line.starts_with("{\"cleaner\"")) EXPECT_NE(line.find("\\ufffd"), std::string::npos) << line;
  }
}

// A second --apply while one runs waits for it, and then finds nothing left: no item is backed up
// or removed twice.
TEST_F(CleanToolTest, ASecondApplyWaitsForTheFirst) {
  machine.InstallRegistryEditor();
  Populate();
  const fs::path out = scratch / "second.out", err = scratch / "second.err";
  const std::string command = ShellQuoted(CLEAN_TOOL) + " --apply --install-dir " + ShellQuoted(machine.installDir()) +
                              " >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string());
  int status = -1;
  std::jthread second;  // joined after the first run's lock is let go, however the test ends
  // This test holds the lock of a run under way.
  std::optional<platform::NamedMutex> first = platform::NamedMutex::create("TeskarunCleanApply", true);
  ASSERT_TRUE(first);
  second = std::jthread([&] { status = std::system(command.c_str()); });
  ASSERT_TRUE(testsupport::eventually([&] {
    return fs::exists(err) && testsupport::readFile(err).find("waiting for it to end") != std::string::npos;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(machine.KeyExists(Key("txt")));
  EXPECT_TRUE(machine.Exists("C:\\Games\\Error.LOG"));
  EXPECT_FALSE(machine.Exists(machine.installDir() + "\\SystemBackup\\BackupReg\\BackupRegList.idx"));
  first.reset();  // the first run ends
  second.join();
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << testsupport::readFile(err);
  EXPECT_FALSE(machine.KeyExists(Key("txt")));

  // Two at once: each item is recorded once.
  Populate();
  const std::string both = command + " & " + command + " & wait";
  ASSERT_EQ(std::system(("(" + both + ")").c_str()), 0);
  EXPECT_EQ(CrLfLines(machine.host(machine.installDir() + "\\SystemBackup\\BackupReg\\BackupRegList.idx")).size(), 2u);
  EXPECT_EQ(CrLfLines(machine.host(machine.installDir() + "\\SystemBackup\\BackupFile\\BackupFileList.idx")).size(),
            2u);
}

TEST_F(CleanToolTest, ApplyCleansWithTheBackupsOfTheCleaners) {
  machine.InstallRegistryEditor();
  Populate();
  ToolRun run = Tool("--apply");
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_EQ(run.lines.back(), "removed\tregistry 1\tdisk 2\thistory 1\tfailed 0\tkept 0");
  EXPECT_FALSE(machine.KeyExists(Key("txt")));
  EXPECT_FALSE(machine.Exists("C:\\Games\\Error.LOG"));
  EXPECT_FALSE(machine.Exists("C:\\windows\\temp\\junk.tmp"));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, common::keys::kTypedUrls, "url1"), std::nullopt);
  const std::string backup = machine.installDir() + "\\SystemBackup";
  EXPECT_EQ(CrLfLines(machine.host(backup + "\\BackupReg\\BackupRegList.idx")),
            (std::vector<std::string>{" HKEY_CURRENT_USER|" + Key("txt") + "|a|C:\\gone\\a.txt"}));
  EXPECT_EQ(CrLfLines(machine.host(backup + "\\BackupFile\\BackupFileList.idx")).size(), 1u);
  for (const char* root : cleaning::RegistryCleaner::kBackupRoots)
    EXPECT_TRUE(machine.Exists(backup + "\\" + root + "_CLEAN.REG")) << root;

  run = Tool("--preview --registry --disk");
  EXPECT_EQ(run.status, 0);
}

// TEMP and the Cookies folder naming host folders through Z: are left alone, and the output says so
// in text and JSON lines, in the preview and in the apply alike (what the windows show in a box).
TEST_F(CleanToolTest, FoldersOutsideTheMachineAreListedAsSkipped) {
  machine.InstallRegistryEditor();
  Populate();
  testsupport::ScratchFolder host;
  const fs::path temp = host / "임시 \"temp\"", cookies = host / "cookies";
  testsupport::writeFile(temp / "host.tmp", "the host's");
  testsupport::writeFile(cookies / "user@host[1].txt", "the host's");
  const std::string tempThroughZ = "Z:" + temp.string(), cookiesThroughZ = "Z:" + cookies.string();
  for (const char* name : {"TEMP", "TMP"}) machine.WriteText(common::keys::kUserEnvironment, name, tempThroughZ);
  machine.WriteText(common::keys::kShellFolders, "Cookies", cookiesThroughZ);

  const std::vector<std::string> text = {"skipped\tdisk\t" + tempThroughZ, "skipped\thistory\t" + cookiesThroughZ};
  const std::vector<std::string> json = {
      "{\"skipped\":{\"cleaner\":\"disk\",\"folder\":\"" + Replace("Z:" + host.path().string()) +
          "/임시 \\\"temp\\\"\"}}",
      "{\"skipped\":{\"cleaner\":\"history\",\"folder\":\"" + Replace(cookiesThroughZ) + "\"}}"};
  struct Case {
    std::string arguments;
    const std::vector<std::string>& expected;
  };
  for (const Case& test : {Case{"--preview --categories 0,5", text}, Case{"--preview --json --categories 0,5", json},
                           Case{"--apply --categories 0,5", text}}) {
    const ToolRun run = Tool(test.arguments);
    EXPECT_EQ(run.status, 1) << test.arguments << ": " << run.errors;
    std::vector<std::string> skipped;
    for (const std::string& line : run.lines)
      if (line.starts_with("skipped") || line.starts_with("{\"skipped\"")) skipped.push_back(line);
    EXPECT_EQ(skipped, test.expected) << test.arguments;
  }
  EXPECT_EQ(testsupport::readFile(temp / "host.tmp"), "the host's");
  EXPECT_EQ(testsupport::readFile(cookies / "user@host[1].txt"), "the host's");
  EXPECT_FALSE(machine.Exists("C:\\Games\\Error.LOG"));
}

TEST_F(CleanToolTest, WithoutTheRegistryBackupTheRegistryIsLeftAndTheRunFails) {
  Populate();  // no regedit.exe in the install folder
  const ToolRun run = Tool("--apply --recycle");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.errors.find("no registry entry removed"), std::string::npos) << run.errors;
  EXPECT_TRUE(machine.KeyExists(Key("txt")));
  // The other cleaners did their part: the files went to the recycle bin.
  std::set<std::string> recycled;
  for (const platform::RecycledItem& item : platform::listRecycleBin()) recycled.insert(item.originalPath);
  EXPECT_EQ(recycled, (std::set<std::string>{"C:\\Games\\Error.LOG", "C:\\windows\\temp\\junk.tmp"}));
}

TEST_F(CleanToolTest, NothingIsDoneWhileAWineserverRunsOnTheMachine) {
  Populate();
  testsupport::RunningWineserver server(machine.prefix().root(), REGISTRY_HELPER);
  for (const char* mode : {"--preview", "--apply"}) {
    const ToolRun run = Tool(mode);
    EXPECT_EQ(run.status, 2) << mode;
    EXPECT_NE(run.errors.find("wineserver -k"), std::string::npos) << run.errors;
    EXPECT_TRUE(run.lines.empty()) << mode;
  }
  EXPECT_TRUE(machine.Exists("C:\\windows\\temp\\junk.tmp"));
  EXPECT_TRUE(machine.KeyExists(Key("txt")));
}

// The same with a real wineserver on the machine, for the history cleaner: the history stays, and once
// the server has ended it goes.
class WineCleanToolTest : public CleanToolTest {};

TEST_F(WineCleanToolTest, TheHistoryStaysWhileAWineserverHoldsTheRegistry) {
  Populate();
  {
    testsupport::RealWineserver server(machine.prefix().root());
    const ToolRun run = Tool("--apply --history");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("A wineserver is running on the prefix"), std::string::npos) << run.errors;
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, common::keys::kTypedUrls, "url1"),
              "http://site.example/");
  }
  const ToolRun run = Tool("--apply --history");
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, common::keys::kTypedUrls, "url1"), std::nullopt);
}

}  // namespace
}  // namespace cleaning_tests

namespace cleaning_tests {
namespace {

// Every machine of a home folder laid out by the test: the test's own (WINEPREFIX) and ~/.wine, each
// after its heading, in text and in JSON; --prefix takes the second alone.
TEST_F(CleanToolTest, AllPrefixesPreviewsEachMachineUnderItsHeading) {
  machine.WriteFile("C:\\windows\\temp\\junk.tmp", "temporary");
  const fs::path home = scratch / "home";
  prefixtool::CreatePrefix(home / ".wine");
  testsupport::writeFile(home / ".wine/drive_c/windows/temp/second.tmp", "abc");
  environment = "HOME=" + ShellQuoted(home.string()) + " ";
  const std::string first = fs::canonical(machine.prefix().root()).string();
  const std::string second = fs::canonical(home / ".wine").string();

  ToolRun run = Tool("--preview --disk --all-prefixes");
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "prefix\t" + first + "\tWINEPREFIX",
                           "disk\tC:\\windows\\temp\\junk.tmp\t9\tnobackup",
                           "total\tregistry 0\tdisk 1\t9\thistory 0",
                           "prefix\t" + second + "\twine",
                           "disk\tC:\\windows\\temp\\second.tmp\t3\tnobackup",
                           "total\tregistry 0\tdisk 1\t3\thistory 0",
                       }));
  run = Tool("--preview --disk --json --all-prefixes");
  ASSERT_EQ(run.lines.size(), 6u) << run.errors;
  EXPECT_EQ(run.lines[0], "{\"prefix\":\"" + first + "\",\"manager\":\"WINEPREFIX\"}");
  EXPECT_EQ(run.lines[3], "{\"prefix\":\"" + second + "\",\"manager\":\"wine\"}");

  run = Tool("--preview --disk --prefix " + ShellQuoted(second));
  EXPECT_EQ(run.lines, (std::vector<std::string>{"disk\tC:\\windows\\temp\\second.tmp\t3\tnobackup",
                                                 "total\tregistry 0\tdisk 1\t3\thistory 0"}));
  // The apply of a machine whose wineserver runs is skipped; the other is cleaned.
  {
    testsupport::RunningWineserver server(machine.prefix().root(), REGISTRY_HELPER);
    run = Tool("--apply --disk --all-prefixes");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find(first + ": skipped: a wineserver runs on it"), std::string::npos) << run.errors;
  }
  EXPECT_TRUE(machine.Exists("C:\\windows\\temp\\junk.tmp"));
  EXPECT_FALSE(fs::exists(home / ".wine/drive_c/windows/temp/second.tmp"));
}

}  // namespace
}  // namespace cleaning_tests
