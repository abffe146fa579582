/*
 * Checks the platform process layer against real child processes. It lists processes and modules
 * under Windows paths, hides processes that do not belong to the prefix, opens, waits on and
 * terminates processes, starts command lines with Windows quoting and Windows error codes, and
 * splits command lines. Most tests install a probe program on drive C and start it with step words
 * such as load, map, ready, sleep, exit, args and env, which it carries out in order. A test that
 * inspects a live process passes the same file to the ready step and to probes.start, so the
 * inspection happens after the probe has done its earlier steps.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/paths.h"
#include "tests/support/probe_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using probe::quoted;

// Scans the whole listing, so an empty result means either that the pid is not running or that
// listProcesses filtered it out.
std::optional<platform::ProcessEntry> listed(int pid) {
  for (const auto& process : platform::listProcesses()) {
    if (process.pid == pid) return process;
  }
  return std::nullopt;
}

// Returns an empty vector both when listModules fails and when it finds no modules, so callers
// cannot tell the two apart.
std::vector<std::string> modulePaths(int pid) {
  std::vector<std::string> paths;
  if (const auto modules = platform::listModules(pid)) {
    for (const auto& module : *modules) paths.push_back(module.path);
  }
  return paths;
}

// Compares whole strings exactly, with case, so a module path must match the expected Windows
// spelling.
bool contains(const std::vector<std::string>& items, const std::string& wanted) {
  return std::find(items.begin(), items.end(), wanted) != items.end();
}

class Processes : public ::testing::Test {
 protected:
  testsupport::TemporaryPrefix prefix;
  // Declared after prefix, so probes is destroyed first, while the prefix folder still exists.
  probe::RunningProbes probes;
  // Scratch files such as ready marks and outputs sit at the prefix root, beside drive C rather
  // than on it.
  fs::path file(const std::string& name) const { return prefix.root() / name; }
};

TEST_F(Processes, ProgramOnADriveIsListedByItsWindowsPathWithItsModules) {
  probe::installProgram(prefix.onDriveC("Program Files/Internet Explorer/IEXPLORE.EXE"));
  probe::installModule(prefix.onDriveC("windows/system32/mshtml.dll"));
  // The program path is quoted because of its blanks. The module is loaded before the ready mark
  // is written and the probe then sleeps, so the listing below sees a live process with the DLL
  // mapped.
  const int pid = probes.start(quoted("C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE") + " load " +
                                   prefix.onDriveC("windows/system32/mshtml.dll").string() + " ready " +
                                   file("ready").string() + " sleep 60",
                               file("ready"));

  const auto process = listed(pid);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->imagePath, "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE");
  EXPECT_FALSE(process->underWine);
  // The parent is this test process, so the probe runs as its direct child.
  EXPECT_EQ(process->parentPid, getpid());
  EXPECT_GE(process->threadCount, 1);

  const auto modules = platform::listModules(pid);
  ASSERT_TRUE(modules);
  ASSERT_FALSE(modules->empty());
  // The first module is the executable itself, and its size is the mapped image's size, which must
  // be positive.
  EXPECT_EQ(modules->front().path, "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE");
  EXPECT_GT(modules->front().size, 0u);
  const auto paths = modulePaths(pid);
  EXPECT_TRUE(contains(paths, "C:\\windows\\system32\\mshtml.dll"));
  // Host libraries are modules too, on the host-root drive.
  EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return p.rfind("Z:\\", 0) == 0; }));
}

TEST_F(Processes, ProcessOutsideThePrefixIsNeverListedOrOpened) {
  // /bin/sleep lies outside the prefix, so every lookup below must refuse it.
  const int outside = probes.start("/bin/sleep 60");
  ASSERT_GT(outside, 0);
  EXPECT_FALSE(listed(outside));
  EXPECT_FALSE(platform::findProcess(outside));
  EXPECT_FALSE(platform::listModules(outside));
  EXPECT_FALSE(platform::openProcess(outside));
  // The refused openProcess did not end the process, which is still running.
  EXPECT_TRUE(probes.running(outside));
  // 0, -1 and 1 name no process of the prefix and are refused as well.
  for (int pid : {0, -1, 1}) EXPECT_FALSE(platform::openProcess(pid)) << pid;
}

TEST_F(Processes, ProgramsInInstallDirAreListed) {
  const auto self = platform::findProcess(getpid());
  ASSERT_TRUE(self);
  // The test binary finds itself. The text before its last backslash is its folder, which must
  // equal installDir when case is ignored.
  EXPECT_TRUE(
      platform::equalsIgnoringCase(self->imagePath.substr(0, self->imagePath.rfind('\\')), platform::installDir()));
}

// A shared installation (the package's folder) serves each machine through the machine's own
// installation folder of the suite, whose links lead to its programs: the programs running from it
// for this machine are the ones running from that InstallDir (the updater closes them), those working
// on another machine are not.
TEST_F(Processes, TheMachinesOwnInstallDirHoldsItsProgramsRunningFromTheSharedInstallation) {
  const fs::path shared = file("shared");
  const fs::path machine = file("machine");
  probe::installProgram(shared / "tunedesk.exe");
  // The mark file in the shared folder turns on the rule that a machine folder's links count as
  // its own programs.
  testsupport::writeFile(shared / platform::kSharedInstallationMark, "");
  fs::create_directories(machine);
  // The machine folder names the prefix it serves: the canonical prefix root followed by a
  // newline.
  testsupport::writeFile(machine / "prefix.txt", fs::canonical(prefix.root()).string() + "\n");
  fs::create_symlink(shared / "tunedesk.exe", machine / "tunedesk.exe");
  const fs::path other = file("other machine");
  fs::create_directories(other);

  const int mine = probes.start(
      quoted((shared / "tunedesk.exe").string()) + " ready " + file("mine").string() + " sleep 60", file("mine"));
  // Started with WINEPREFIX pointing at the other machine folder, so this copy of the same program
  // works for another machine.
  const int another =
      probes.start("/usr/bin/env " + quoted("WINEPREFIX=" + other.string()) + " " +
                       quoted((shared / "tunedesk.exe").string()) + " ready " + file("another").string() + " sleep 60",
                   file("another"));
  const auto pids = [](const std::vector<platform::ProcessEntry>& processes) {
    std::vector<int> found;
    for (const auto& process : processes) found.push_back(process.pid);
    return found;
  };
  const std::vector<int> running = pids(platform::listProcessesIn(platform::toWindowsPath(machine)));
  EXPECT_NE(std::find(running.begin(), running.end(), mine), running.end());
  EXPECT_EQ(std::find(running.begin(), running.end(), another), running.end());

  // Without the mark of a shared installation (the user may write the folder) the links lead nowhere
  // special: a folder holds only what runs from it.
  fs::remove(shared / platform::kSharedInstallationMark);
  // Once the mark is gone, the link in the machine folder no longer counts. mine runs from the
  // shared folder, not from the machine folder, so nothing is listed.
  EXPECT_TRUE(platform::listProcessesIn(platform::toWindowsPath(machine)).empty());
}

TEST_F(Processes, TerminateEndsTheProcessAndRemembersTheExitCode) {
  probe::installProgram(prefix.onDriveC("tools/victim.exe"));
  const int pid = probes.start("C:\\tools\\victim.exe sleep 60");
  auto opened = platform::openProcess(pid);
  ASSERT_TRUE(opened);
  // A running process has no exit code yet, and waitForExit(0) returns false at once instead of
  // blocking.
  EXPECT_FALSE(opened->exitCode());
  EXPECT_FALSE(opened->waitForExit(0));
  EXPECT_TRUE(opened->terminate(7));
  EXPECT_TRUE(opened->waitForExit(0));
  // terminate(7) makes 7 the exit code, and both this handle and the starter's report it.
  EXPECT_EQ(opened->exitCode(), 7u);
  EXPECT_EQ(probes.handle(pid).exitCode(), 7u);  // the starter's handle answers the same code
  EXPECT_FALSE(opened->terminate(8));            // nothing left to end
  EXPECT_FALSE(platform::findProcess(pid));
}

TEST_F(Processes, StartedProgramReportsItsOwnExitCode) {
  probe::installProgram(prefix.onDriveC("tools/quits.exe"));
  const int pid = probes.start("C:\\tools\\quits.exe exit 5");
  EXPECT_TRUE(probes.handle(pid).waitForExit(10000));
  EXPECT_EQ(probes.handle(pid).exitCode(), 5u);
}

TEST_F(Processes, ArgumentsFollowTheWindowsQuotingRules) {
  probe::installProgram(prefix.onDriveC("tools/echo.exe"));
  const std::string out = file("args").string();
  const int pid =
      probes.start("C:\\tools\\echo.exe args " + out + R"( "a b" c\d "e\"f" "g""h" \\\\"i j" k\\\"l "" m"n o"p)");
  ASSERT_TRUE(probes.handle(pid).waitForExit(10000));
  const std::string written = testsupport::readFile(out);
  std::vector<std::string> arguments;
  // The output is split at NUL bytes. Each piece up to a NUL is one argument, so two NULs in a row
  // give the empty argument from "".
  for (size_t start = 0; start < written.size();) {
    const size_t end = written.find('\0', start);
    arguments.push_back(written.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(arguments, (std::vector<std::string>{"a b", "c\\d", "e\"f", "g\"h", "\\\\i j", "k\\\"l", "", "mn op"}));
}

TEST_F(Processes, StartedProgramGetsThePrefixInWineprefix) {
  probe::installProgram(prefix.onDriveC("tools/env.exe"));
  const int pid = probes.start("C:\\tools\\env.exe env WINEPREFIX " + file("env").string());
  ASSERT_TRUE(probes.handle(pid).waitForExit(10000));
  // The probe writes the value it sees for WINEPREFIX, which must be exactly the prefix root.
  EXPECT_EQ(testsupport::readFile(file("env")), prefix.root().string());
}

TEST_F(Processes, BareProgramWithBlanksIsResolvedByLongerPrefixes) {
  probe::installProgram(prefix.onDriveC("Program Files/My App/run.exe"));
  // ".exe" is added to a name without extension; "C:\Program" and "C:\Program Files\My" do not exist.
  int pid = probes.start("C:\\Program Files\\My App\\run exit 6");
  ASSERT_TRUE(probes.handle(pid).waitForExit(10000));
  EXPECT_EQ(probes.handle(pid).exitCode(), 6u);

  // The shortest existing prefix wins, as on Windows: C:\Program.exe is run with the rest as arguments.
  probe::installProgram(prefix.onDriveC("Program.exe"));
  // C:\Program.exe now exists and is the shortest match. It gets "Files\My App\run.exe exit 6" as
  // arguments, refuses the unknown step and exits with 3.
  pid = probes.start("C:\\Program Files\\My App\\run.exe exit 6");
  ASSERT_TRUE(probes.handle(pid).waitForExit(10000));
  EXPECT_EQ(probes.handle(pid).exitCode(), 3u);  // the probe refuses the step "Files\My"
}

TEST_F(Processes, BareNameIsFoundInTheSystemFolder) {
  probe::installProgram(prefix.onDriveC("windows/system32/helper.exe"));
  // A bare name with no drive or folder is looked up in C:\windows\system32, and its case does not
  // matter.
  const int pid = probes.start("HELPER.EXE exit 4");
  ASSERT_TRUE(probes.handle(pid).waitForExit(10000));
  EXPECT_EQ(probes.handle(pid).exitCode(), 4u);
}

TEST_F(Processes, ExecutableScriptRunsDirectly) {
  testsupport::writeFile(prefix.onDriveC("tools/job.sh"), "#!/bin/sh\nexit 9\n");
  fs::permissions(prefix.onDriveC("tools/job.sh"), fs::perms::owner_exec, fs::perm_options::add);
  // A file with a shebang line and the exec bit runs directly, and its exit status becomes the
  // exit code.
  const int pid = probes.start("C:\\tools\\job.sh");
  ASSERT_TRUE(probes.handle(pid).waitForExit(10000));
  EXPECT_EQ(probes.handle(pid).exitCode(), 9u);
}

TEST_F(Processes, StartFailuresCarryWindowsErrorCodes) {
  testsupport::writeFile(prefix.onDriveC("tools/readme.txt"), "not a program");
  // The file only starts like a PE executable. With no wine on PATH it cannot run, which gives the
  // bad-format error.
  testsupport::writeFile(prefix.onDriveC("tools/setup.exe"), std::string("MZ\x90\0", 4) + std::string(60, '\0'));
  fs::copy_file(PROBE_PROGRAM, prefix.onDriveC("tools/noexec.exe"));
  fs::permissions(prefix.onDriveC("tools/noexec.exe"), fs::perms::all, fs::perm_options::remove);
  // Every permission is removed and then only owner read is added back, so the file cannot be
  // executed.
  fs::permissions(prefix.onDriveC("tools/noexec.exe"), fs::perms::owner_read, fs::perm_options::add);
  probe::installProgram(prefix.onDriveC("tools/fine.exe"));

  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  // The EXPECT checks below do not abort the test, so PATH is always restored after the loop.
  setenv("PATH", "/nonexistent", 1);  // no wine on the way
  struct Case {
    std::string commandLine;
    long error;
  };
  // The quote in "b"" opens, the doubled quote inside it is literal, and " c" stays inside a quote
  // that never closes. That makes the line invalid, like the other unmatched quotes. A folder such
  // as C:\tools counts as not found.
  const std::vector<Case> cases = {
      {"", platform::kStartInvalidCommandLine},
      {"   ", platform::kStartInvalidCommandLine},
      {"\"C:\\tools\\fine.exe", platform::kStartInvalidCommandLine},
      {"C:\\tools\\fine.exe \"open", platform::kStartInvalidCommandLine},
      {"\"C:\\tools\\fine.exe\" a \"b\"\" c", platform::kStartInvalidCommandLine},
      {"C:\\tools\\missing.exe", platform::kStartFileNotFound},
      {"Q:\\tools\\fine.exe", platform::kStartFileNotFound},
      {"C:\\tools", platform::kStartFileNotFound},
      {"C:\\tools\\readme.txt", platform::kStartBadExeFormat},
      {"C:\\tools\\setup.exe /S", platform::kStartBadExeFormat},
  };
  for (const Case& c : cases) {
    const platform::StartResult result = platform::startProcess(c.commandLine);
    EXPECT_EQ(result.error, c.error) << c.commandLine;
    EXPECT_FALSE(result.process.valid());
    EXPECT_FALSE(result.message.empty()) << c.commandLine;
  }
  setenv("PATH", savedPath.c_str(), 1);
  // Root can run a file without the exec bit, so the access check holds only for other users.
  if (geteuid() != 0) {  // root may run anything
    EXPECT_EQ(platform::startProcess("C:\\tools\\noexec.exe").error, platform::kStartAccessDenied);
  }
}

TEST_F(Processes, StartsInTheFolderAskedFor) {
  probe::installProgram(prefix.onDriveC("tools/env.exe"));
  fs::create_directories(prefix.onDriveC("work"));
  // The probe's ready step writes the relative name "here", so the file lands in the folder the
  // process started in.
  auto result = platform::startProcess("C:\\tools\\env.exe ready here", std::string("C:\\work"));
  ASSERT_TRUE(result) << result.message;
  ASSERT_TRUE(result.process.waitForExit(10000));
  EXPECT_TRUE(fs::exists(prefix.onDriveC("work/here")));
  // A working folder that does not exist fails the start with file not found, even though the
  // program exists.
  EXPECT_EQ(platform::startProcess("C:\\tools\\env.exe", std::string("C:\\nowhere")).error,
            platform::kStartFileNotFound);
}

// A Windows program under Wine: the loader's executable lies outside the prefix, its environment
// names the prefix, argv[0] is the Windows path and the PE files it maps are its modules.
TEST_F(Processes, WineProcessOfThePrefixIsListedWithItsPeModules) {
  testsupport::ScratchFolder wine;
  // The loader lies in a scratch folder outside the prefix, so only its environment and argv[0]
  // tie it to this machine.
  probe::installProgram(wine / "bin/wine64-preloader");
  const std::string pe = std::string("MZ\x90\0", 4) + std::string(508, '\0');
  testsupport::writeFile(prefix.onDriveC("windows/system32/comctl32.dll"), pe);
  testsupport::writeFile(wine / "lib/wine/x86_64-windows/kernel32.dll", pe);
  // The NLS file has no MZ header, so mapping it must not make it a module.
  testsupport::writeFile(prefix.onDriveC("windows/system32/locale.nls"), std::string(512, 'x'));
  const std::string loader = (wine / "bin/wine64-preloader").string();
  const std::string steps = " map " + prefix.onDriveC("windows/system32/comctl32.dll").string() + " map " +
                            (wine / "lib/wine/x86_64-windows/kernel32.dll").string() + " map " +
                            prefix.onDriveC("windows/system32/locale.nls").string();
  // The as step sets argv[0] to the Windows path, which becomes the image path and the first
  // module.
  const int pid = probes.start(
      loader + " as C:\\windows\\system32\\notepad.exe" + steps + " ready " + file("ready").string() + " sleep 60",
      file("ready"));

  const auto process = listed(pid);
  ASSERT_TRUE(process);
  EXPECT_TRUE(process->underWine);
  EXPECT_EQ(process->imagePath, "C:\\windows\\system32\\notepad.exe");
  auto modules = modulePaths(pid);
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules.front(), "C:\\windows\\system32\\notepad.exe");
  // Sorting only past the first entry keeps the executable at the front. kernel32 is mapped from
  // wine's own lib folder but is listed under system32.
  std::sort(modules.begin() + 1, modules.end());  // the others come in address order
  EXPECT_EQ(modules,
            (std::vector<std::string>{"C:\\windows\\system32\\notepad.exe", "C:\\windows\\system32\\comctl32.dll",
                                      "C:\\windows\\system32\\kernel32.dll"}));
  auto opened = platform::openProcess(pid);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->terminate(1));

  // The same loader running for another prefix is not a process of this machine.
  testsupport::ScratchFolder otherPrefix;
  // WINEPREFIX is switched only around the start of the second loader and set back afterwards, so
  // later lookups and starts use this prefix again.
  setenv("WINEPREFIX", otherPrefix.path().c_str(), 1);
  const int foreign = probes.start(
      loader + " as C:\\windows\\system32\\notepad.exe ready " + file("ready2").string() + " sleep 60", file("ready2"));
  setenv("WINEPREFIX", prefix.root().c_str(), 1);
  EXPECT_FALSE(listed(foreign));
  EXPECT_FALSE(platform::openProcess(foreign));
}

TEST_F(Processes, EndedProcessHasNoModules) {
  probe::installProgram(prefix.onDriveC("tools/brief.exe"));
  const int pid = probes.start("C:\\tools\\brief.exe exit 0");
  ASSERT_TRUE(probes.handle(pid).waitForExit(10000));
  // After the exit has been waited for, the pid yields neither modules nor a process handle.
  EXPECT_FALSE(platform::listModules(pid));
  EXPECT_FALSE(platform::openProcess(pid));
}

TEST_F(Processes, ListingWhileProcessesComeAndGoIsSafe) {
  probe::installProgram(prefix.onDriveC("tools/flash.exe"));
  // Twenty short-lived probes start and end while listings run, and each listing walks every
  // entry.
  for (int round = 0; round < 20; ++round) {
    const int pid = probes.start("C:\\tools\\flash.exe exit 0");
    for (const auto& process : platform::listProcesses()) {
      // An entry read while its process ends is dropped or whole, never half read.
      EXPECT_GT(process.pid, 0);
      EXPECT_FALSE(process.imagePath.empty()) << process.pid;
      // Results are ignored. These calls only have to return without failing on a process that may
      // have ended.
      platform::listModules(process.pid);
    }
    platform::listModules(pid);
    platform::openProcess(pid);
  }
}

TEST(CommandLine, SplitsTheProgramElementAndTheArguments) {
  struct Case {
    std::string line;
    std::optional<std::vector<std::string>> expected;
  };
  using V = std::vector<std::string>;
  const std::vector<Case> cases = {
      {R"("C:\Program Files\x.exe" a b)", V{"C:\\Program Files\\x.exe", "a", "b"}},
      {R"(C:\dir\x.exe "C:\Install Dir")", V{"C:\\dir\\x.exe", "C:\\Install Dir"}},
      {R"(x.exe "C:\Install Dir\\")", V{"x.exe", "C:\\Install Dir\\"}},
      {R"(C:\a\b.exe\ c)", V{"C:\\a\\b.exe\\", "c"}},  // backslashes of the program element are literal
      {"x.exe\ta\t\tb ", V{"x.exe", "a", "b"}},
      {R"(x.exe a"b c"d)", V{"x.exe", "ab cd"}},
      {R"("x.exe)", std::nullopt},
      {R"(x.exe "a)", std::nullopt},
      {R"(x.exe \")", V{"x.exe", "\""}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::splitCommandLine(c.line), c.expected) << c.line;
}

}  // namespace
