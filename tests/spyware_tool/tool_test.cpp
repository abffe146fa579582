// teskarun-spyware on the demo machine and on a machine of its own: exit codes, the listing, removal
// and restore putting every file and value back, two tools at once, and a tool killed mid-removal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include "platform/processes.h"
#include "tests/spyware_engine/spyware_fixture.h"
#include "tests/support/wine_prefix.h"
#include "tools/teskarun-demo/demo_machine.h"

namespace spyware_tests {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using testsupport::ShellQuoted;

// ToolRun holds one finished run of the tool: exitCode is the process's exit status, or -1 when it
// did not exit normally (for example when a signal ended it), and out and err are the captured
// stdout and stderr.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    // Splits stdout on '\n' and keeps only terminated lines, without their newline. Text after the
    // last newline is dropped, so "a\nb" gives just {"a"}, and an empty output gives no lines at
    // all.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(out.substr(start, end - start));
    return lines;
  }
};

// The tool installed in a machine's InstallDir (it finds its databases from its own place); the
// machine is passed on through WINEPREFIX.
class InstalledTool {
 public:
  // Copies the binary that SPYWARE_TOOL names into the given host folder. The folder is created
  // first because copy_file needs its parent to exist, and overwrite_existing replaces an earlier
  // copy in the same folder instead of throwing.
  explicit InstalledTool(const fs::path& hostInstallDir) : tool_(hostInstallDir / "teskarun-spyware") {
    fs::create_directories(hostInstallDir);
    fs::copy_file(SPYWARE_TOOL, tool_, fs::copy_options::overwrite_existing);
  }
  const fs::path& path() const { return tool_; }

  // Builds a shell command with the tool and every argument quoted, and sends stdout and stderr to
  // files named after tag in this tool's own scratch folder. It runs the command through
  // std::system and reads both files back. A repeated tag overwrites the earlier files.
  ToolRun Run(const std::vector<std::string>& arguments, const std::string& tag = "run") const {
    std::string command = ShellQuoted(tool_.string());
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    const fs::path out = output_ / (tag + ".out"), err = output_ / (tag + ".err");
    command += " >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string());
    const int status = std::system(command.c_str());
    // WIFEXITED and WEXITSTATUS decode the wait status that std::system returns. A run that ended
    // by a signal reports -1 instead of a code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::readFile(out), testsupport::readFile(err)};
  }

 private:
  fs::path tool_;
  testsupport::ScratchFolder outputFolder_;
  // The initialiser reads outputFolder_, so it relies on member order. outputFolder_ is declared
  // above output_ and is therefore constructed first; swapping the two declarations would read an
  // unconstructed folder.
  fs::path output_ = outputFolder_.path();
};

// Every file of drive C: outside InstallDir and the temporary folders, with its bytes.
std::map<std::string, std::string> FilesOf(const fs::path& driveC) {
  std::map<std::string, std::string> files;
  // Keys are paths relative to the drive root. Folders are stored with a trailing "/" and empty
  // content, so an empty folder that appears or disappears also makes two snapshots differ.
  for (auto walk = fs::recursive_directory_iterator(driveC); walk != fs::recursive_directory_iterator(); ++walk) {
    const std::string relative = fs::relative(walk->path(), driveC).string();
    // "Teskarun" is matched exactly, which skips only the top-level install folder with its
    // databases and quarantine. "Temp" and "INetCache" are case-sensitive substrings matched
    // anywhere in the path. disable_recursion_pending keeps the walk from entering a skipped
    // folder.
    if (relative == "Teskarun" || relative.find("Temp") != std::string::npos ||
        relative.find("INetCache") != std::string::npos) {
      if (walk->is_directory()) walk.disable_recursion_pending();
      continue;
    }
    // A symlink is recorded neither as a file nor as a folder, and the walk does not descend
    // through it.
    if (walk->is_symlink()) {
      walk.disable_recursion_pending();
      continue;
    }
    if (walk->is_regular_file())
      files[relative] = testsupport::readFile(walk->path());
    else if (walk->is_directory())
      files[relative + "/"] = "";
  }
  return files;
}

// Every key below a root with its values; names without case, as the registry looks them up.
using RegistryDump = std::map<std::string, std::map<std::string, RawValue>>;
// Records this key's values under its lowercased path, then recurses into each subkey with its
// path extended by a backslash. operator[] creates the entry even when the key has no values, so
// empty keys take part in comparisons. Each value keeps its type and raw bytes.
void DumpKey(platform::HKEY key, const std::string& path, RegistryDump& dump) {
  auto& values = dump[platform::asciiLowered(path)];
  std::string name;
  RawValue value;
  // Enumeration stops at the first index that does not return ERROR_SUCCESS, whether that is the
  // end of the list or a failure partway through.
  for (uint32_t i = 0; platform::RegEnumValue(key, i, &name, &value.type, &value.data) == platform::ERROR_SUCCESS; ++i)
    values[platform::asciiLowered(name)] = value;
  for (uint32_t i = 0; platform::RegEnumKeyEx(key, i, &name) == platform::ERROR_SUCCESS; ++i) {
    platform::HKEY child = nullptr;
    // A subkey that cannot be opened for reading is left out of the dump, together with its whole
    // subtree.
    if (platform::RegOpenKeyEx(key, name, platform::KEY_READ, &child) != platform::ERROR_SUCCESS) continue;
    DumpKey(child, path + "\\" + name, dump);
    platform::RegCloseKey(child);
  }
}
// Dumps both roots under the prefixes "HKLM" and "HKCU", which are stored lowercased as "hklm" and
// "hkcu". A snapshot taken before and one taken after can then be compared with ==.
RegistryDump RegistryOf() {
  RegistryDump dump;
  DumpKey(platform::HKEY_LOCAL_MACHINE, "HKLM", dump);
  DumpKey(platform::HKEY_CURRENT_USER, "HKCU", dump);
  return dump;
}

class DemoMachine : public ::testing::Test {
 protected:
  // Builds the demo machine with user "demo" and writes its signature databases into the install
  // folder. Only after that is the tool copied in, which is why installed is optional and filled
  // here instead of in the constructor.
  void SetUp() override {
    demo::CreateDemoMachine(scratch / "machine", {.userName = "demo"});
    demo::WriteDemoSignatures(HostInstallDir().string());
    installed.emplace(HostInstallDir());
  }
  fs::path DriveC() const { return scratch / "machine" / "drive_c"; }
  fs::path HostInstallDir() const { return DriveC() / "Teskarun"; }

  // The backup numbers --history lists, one line per group.
  static std::vector<std::string> BackupNumbers(const ToolRun& history) {
    // Lines that start with two spaces are items of a group. Every other line heads a group, and
    // its text up to the first tab is the backup number; a heading with no tab is taken whole.
    std::vector<std::string> numbers;
    for (const std::string& line : history.Lines())
      if (!line.starts_with("  ")) numbers.push_back(line.substr(0, line.find('\t')));
    return numbers;
  }

  testsupport::ScratchFolder scratch;
  std::optional<InstalledTool> installed;  // made once the machine is
  const InstalledTool& Tool() const { return *installed; }
};

TEST_F(DemoMachine, TheTracesAreFoundRemovedAndPutBackWhole) {
  prefixtool::PrefixSelection selection(scratch / "machine");
  // Snapshots of drive C: and of both registry roots, taken before anything runs, for the final
  // comparison.
  const auto filesBefore = FilesOf(DriveC());
  const RegistryDump registryBefore = RegistryOf();

  const ToolRun found = Tool().Run({});
  EXPECT_EQ(found.exitCode, 1) << found.err;
  std::set<std::string> programs;
  // Lines without a tab are skipped. The text before the tab names the program, and the set keeps
  // each name once however many traces it has.
  for (const std::string& line : found.Lines())
    if (line.find('\t') != std::string::npos) programs.insert(line.substr(0, line.find('\t')));
  EXPECT_EQ(programs,
            (std::set<std::string>{"WebSearch Plus Toolbar", "PopRich Deals", "KeyWatch Logger", "StartPage Changer"}));
  EXPECT_THAT(found.out, HasSubstr("PopRich Deals\tC:/users/demo/Desktop/PopRich Deals.url\n"));
  EXPECT_THAT(found.out, HasSubstr("KeyWatch Logger\tHKEY_LOCAL_MACHINE\\SOFTWARE\\KEYWATCH\\SETTINGS\n"));
  EXPECT_THAT(found.Lines().back(), HasSubstr("Found 15 traces of 4 programs"));

  // Removal still exits with 1 because traces were found. A quiet detection run afterwards must
  // print nothing and exit with 0.
  const ToolRun removed = Tool().Run({"--remove", "--quiet"});
  EXPECT_EQ(removed.exitCode, 1) << removed.err;
  EXPECT_THAT(removed.out, ::testing::Not(HasSubstr("not removed")));
  EXPECT_FALSE(fs::exists(DriveC() / "windows" / "kwsvc.exe"));
  EXPECT_FALSE(fs::exists(DriveC() / "Program Files" / "WebSearch Plus"));
  const ToolRun clean = Tool().Run({"--quiet"});
  EXPECT_EQ(clean.exitCode, 0) << clean.out;
  EXPECT_EQ(clean.out, "");

  const ToolRun history = Tool().Run({"--history"});
  EXPECT_EQ(history.exitCode, 0);
  const auto numbers = BackupNumbers(history);
  EXPECT_THAT(numbers, SizeIs(4));
  // Each of the four backup groups is restored by its number. Afterwards the history and the
  // quarantine folder must be empty and the drive and registry equal to the first snapshots, so
  // the last detection run finds the traces again and exits with 1.
  for (const std::string& number : numbers) {
    const ToolRun restored = Tool().Run({"--restore", number});
    EXPECT_EQ(restored.exitCode, 0) << number << ": " << restored.err;
  }
  EXPECT_EQ(Tool().Run({"--history"}).out, "");
  EXPECT_THAT(FilesOf(HostInstallDir() / "file_backup"), IsEmpty());
  EXPECT_TRUE(FilesOf(DriveC()) == filesBefore);
  EXPECT_TRUE(RegistryOf() == registryBefore);
  EXPECT_EQ(Tool().Run({"--quiet"}).exitCode, 1);
}

TEST_F(DemoMachine, TheScheduledRunsResultsAreImportedAndRemoved) {
  prefixtool::PrefixSelection selection(scratch / "machine");
  // --import reports what the scheduled run found. A registry value trace is printed as the key
  // path followed by {name=data}.
  const ToolRun imported = Tool().Run({"--import"});
  EXPECT_EQ(imported.exitCode, 1) << imported.err;
  EXPECT_THAT(imported.out, HasSubstr("WebSearch Plus Toolbar\tC:/Program Files/WebSearch Plus\n"));
  EXPECT_THAT(imported.out,
              HasSubstr("KeyWatch Logger\tHKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN\\"
                        "{KeyWatch=C:\\windows\\kwsvc.exe}\n"));
  EXPECT_THAT(imported.Lines().back(), HasSubstr("Found 6 traces of 2 programs"));
  const ToolRun removed = Tool().Run({"--import", "--remove", "--quiet"});
  EXPECT_EQ(removed.exitCode, 1) << removed.out << removed.err;
  // The key tree of the demo's settings went whole, every kind of value saved.
  EXPECT_FALSE(KeyExists(platform::HKEY_LOCAL_MACHINE, "Software\\KeyWatch\\Settings"));
  const ToolRun history = Tool().Run({"--history"});
  EXPECT_THAT(history.out, HasSubstr("  HKEY_LOCAL_MACHINE\\SOFTWARE\\KEYWATCH\\SETTINGS\\Upload\n"));
}

TEST_F(DemoMachine, TwoToolsRemovingAtOnceLoseNoBackup) {
  prefixtool::PrefixSelection selection(scratch / "machine");
  const auto filesBefore = FilesOf(DriveC());
  const RegistryDump registryBefore = RegistryOf();
  // Both removals run in the background of one subshell. Because a bare wait returns 0, the
  // assertion checks only that the shell ran, not the tools' own exit codes.
  const std::string command = ShellQuoted(Tool().path().string()) + " --remove --quiet >/dev/null 2>&1";
  ASSERT_EQ(std::system(("(" + command + " & " + command + " & wait)").c_str()), 0);

  EXPECT_EQ(Tool().Run({"--quiet"}).exitCode, 0);
  const ToolRun history = Tool().Run({"--history"});
  // Every item saved once: what the second tool found gone had nothing left to save.
  EXPECT_THAT(history.Lines(), SizeIs(4 + 19)) << history.out;
  for (const std::string& number : BackupNumbers(history)) EXPECT_EQ(Tool().Run({"--restore", number}).exitCode, 0);
  EXPECT_TRUE(FilesOf(DriveC()) == filesBefore);
  EXPECT_TRUE(RegistryOf() == registryBefore);
}

TEST_F(DemoMachine, UsageAndUnknownBackupsExitWithTwo) {
  prefixtool::PrefixSelection selection(scratch / "machine");
  // Exit code 2 covers an unknown option, --restore with no number or a non-numeric one, --history
  // combined with --remove, and a backup number that does not exist. --help exits with 0.
  EXPECT_EQ(Tool().Run({"--frobnicate"}).exitCode, 2);
  EXPECT_EQ(Tool().Run({"--restore"}).exitCode, 2);
  EXPECT_EQ(Tool().Run({"--restore", "x1"}).exitCode, 2);
  EXPECT_EQ(Tool().Run({"--history", "--remove"}).exitCode, 2);
  const ToolRun unknown = Tool().Run({"--restore", "77"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_THAT(unknown.err, HasSubstr("no backup 77"));
  const ToolRun help = Tool().Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("--restore IDX"));
  // An unreadable spyware database is an error, not a clean machine.
  testsupport::writeFile(HostInstallDir() / "db" / "Teskarun02.xdb", "damaged");
  EXPECT_EQ(Tool().Run({"--quiet"}).exitCode, 2);
}

// A wineserver on the machine keeps the registry in memory and writes it back over any change: the
// removal and the restore change nothing while one runs, not a file, not a value, not a backup; they
// say why and exit with 2, and go ahead once the server has ended. Judged while the server still
// runs: when it ends it writes the hives itself.
class WineDemoMachine : public DemoMachine {};

// For each step, the drive, the install folder (which holds the backups) and the registry are
// snapshotted. Inside the inner scope a real server runs, and the step must exit with 2 and change
// none of them. Once the scope ends, the same step must succeed. The restore step needs the
// removal step to have run first, because backup 1 only exists after it.
TEST_F(WineDemoMachine, RemovalAndRestoreRefuseWhileAWineserverHoldsTheRegistry) {
  prefixtool::PrefixSelection selection(scratch / "machine");
  struct Step {
    std::vector<std::string> arguments;
    std::string refusal;
    int exitCodeAfter;
  };
  const Step steps[] = {{{"--remove", "--quiet"}, "nothing was removed", 1},
                        {{"--restore", "1"}, "nothing was restored", 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.arguments.front());
    const auto files = FilesOf(DriveC());
    const auto backups = FilesOf(HostInstallDir());
    const RegistryDump registry = RegistryOf();
    {
      testsupport::RealWineserver server(scratch / "machine");
      const ToolRun refused = Tool().Run(step.arguments);
      EXPECT_EQ(refused.exitCode, 2);
      EXPECT_THAT(refused.err, HasSubstr(step.refusal + ": A wineserver is running on the prefix"));
      EXPECT_THAT(refused.out, ::testing::Not(HasSubstr("removed\t")));
      EXPECT_TRUE(FilesOf(DriveC()) == files);
      EXPECT_TRUE(FilesOf(HostInstallDir()) == backups);
      EXPECT_TRUE(RegistryOf() == registry);
    }
    const ToolRun done = Tool().Run(step.arguments);
    EXPECT_EQ(done.exitCode, step.exitCodeAfter) << done.err;
    // Afterwards the test checks only that the drive changed, not its exact contents.
    EXPECT_FALSE(FilesOf(DriveC()) == files);
  }
}

TEST(SpywareTool, ImportsAScheduledRunsResults) {
  SpywareMachine machine;
  InstalledTool tool(machine.host(machine.installDir()));
  machine.WriteFile("C:\\spy\\a.exe", "a");
  // The import is run with no spyware database written at all. The trace in the scheduled run's
  // result file must be reported as C:/spy/a.exe and then deleted by --import --remove.
  machine.WriteFile(spyware::ScheduleResultPath(machine.installDir()), "3;adware;Imported;high;C:/spy-a.exe-;;\r\n");
  const ToolRun imported = tool.Run({"--import"});
  EXPECT_EQ(imported.exitCode, 1) << imported.err;
  EXPECT_THAT(imported.out, HasSubstr("Imported\tC:/spy/a.exe\n"));
  EXPECT_EQ(tool.Run({"--import", "--remove", "--quiet"}).exitCode, 1);
  EXPECT_FALSE(machine.Exists("C:\\spy\\a.exe"));
}

TEST(SpywareTool, ARestoreThatCannotBringAFileBackSaysWhichAndExitsWithTwo) {
  SpywareMachine machine;
  InstalledTool tool(machine.host(machine.installDir()));
  machine.WriteFile("C:\\spy\\lost.exe", "lost");
  machine.WriteFile("C:\\spy\\back.exe", "back");
  // One program owns two file rows with no windir_flag. After removal, the quarantine copy of
  // lost.exe, found through the backup's cur_path, is deleted so that restoring backup 1 can bring
  // back only back.exe.
  machine.WriteSpywareDatabase(1, {{1, "adware", "Lost"}}, {{1, {}, "spy", "lost.exe"}, {1, {}, "spy", "back.exe"}});
  ASSERT_EQ(tool.Run({"--remove", "--quiet"}).exitCode, 1);
  const std::string copy =
      machine.BackupRows("SELECT cur_path FROM spyware_file WHERE old_path LIKE '%lost.exe';").at(0);
  ASSERT_TRUE(platform::deleteFile(copy));

  const ToolRun restored = tool.Run({"--restore", "1"});
  EXPECT_EQ(restored.exitCode, 2);
  EXPECT_THAT(restored.err, HasSubstr("C:/spy/lost.exe cannot come back: its copy " + copy + " is gone"));
  EXPECT_THAT(restored.out, HasSubstr("restored\tC:/spy/back.exe\n"));
  EXPECT_EQ(machine.ReadFile("C:\\spy\\back.exe"), "back");
  // The file that could not come back is still in the history.
  EXPECT_THAT(tool.Run({"--history"}).out, HasSubstr("  C:/spy/lost.exe\n"));
}

TEST(SpywareTool, ADamagedBackupDatabaseIsAnErrorNotAnEmptyHistory) {
  SpywareMachine machine;
  InstalledTool tool(machine.host(machine.installDir()));
  // A backup database that is not in the protected format must make both --history and --restore
  // exit with 2 and leave stdout empty.
  machine.WriteFile(spyware::BackupDatabasePath(machine.installDir()), "not a protected database at all");
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--history"}, {"--restore", "1"}}) {
    const ToolRun run = tool.Run(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments[0];
    EXPECT_THAT(run.err, HasSubstr("TeskarunSpywareSave.xdb cannot be read")) << arguments[0];
    EXPECT_EQ(run.out, "") << arguments[0];
  }
}

TEST(SpywareTool, AToolKilledWhileItRemovesLeavesEveryRemovedFileRestorable) {
  SpywareMachine machine;
  InstalledTool tool(machine.host(machine.installDir()));
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i)
    machine.WriteFile("C:\\spy\\many\\file" + std::to_string(i) + ".dat", std::string(4096, char('a' + i % 26)));
  machine.WriteSpywareDatabase(1, {{1, "adware", "Many"}}, {{1, {}, "spy/many", {}}});

  // Started directly instead of through Run so that the test can kill it partway through.
  platform::StartResult run =
      platform::startProcess("\"" + machine.installDir() + "\\teskarun-spyware\" --remove --quiet");
  ASSERT_TRUE(run) << run.message;
  // Killed once its first file is gone (or after it has ended, whichever comes first).
  const fs::path folder = machine.host("C:\\spy\\many");
  // Polls every millisecond. The loop ends when the process has exited, when the folder cannot be
  // listed, or when fewer than 300 entries remain, meaning at least one file is gone. After that
  // the process is terminated and the test waits for it to end.
  while (!run.process.waitForExit(0)) {
    size_t left = 0;
    std::error_code error;
    for (auto entry = fs::directory_iterator(folder, error); !error && entry != fs::directory_iterator(); ++entry)
      ++left;
    if (error || left < kFiles) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.process.terminate(9);
  run.process.waitForExit(-1);

  // Whatever is gone has its row and its copy; the history brings all of it back.
  const ToolRun history = tool.Run({"--history"});
  // Every group heading is restored by its number, and the restore exit codes are not checked
  // here. Only the file contents are checked, so a file that was removed without its row and copy
  // fails its own check.
  for (const std::string& number : history.Lines()) {
    if (number.starts_with("  ")) continue;
    tool.Run({"--restore", number.substr(0, number.find('\t'))});
  }
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(machine.ReadFile("C:\\spy\\many\\file" + std::to_string(i) + ".dat"),
              std::string(4096, char('a' + i % 26)))
        << i;
}

}  // namespace
}  // namespace spyware_tests
