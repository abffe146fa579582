/*
 * Checks the process helpers against probe programs started inside a temporary prefix. It covers
 * which interface the status reports, process and module listing through both interfaces, ending
 * processes by id, by file name and by loaded file, recognising the suite's own programs, and
 * enabling privileges. The ProcessHelpers fixture owns the prefix, the running probes and a host
 * folder outside the prefix. Its startOnDriveC installs a probe and, optionally, a module, then
 * starts the probe and returns its pid once the probe has written its ready file.
 */
#include "common/system/process_api.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/paths.h"
#include "tests/support/probe_fixture.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using common::ProcessInterface;

// Members are destroyed in reverse order of declaration, so outside and probes go before the
// prefix they were started in.
class ProcessHelpers : public ::testing::Test {
 protected:
  testsupport::TemporaryPrefix prefix;
  probe::RunningProbes probes;
  testsupport::ScratchFolder outside;  // a host folder on no drive of the prefix but z:

  // Ready files are placed directly under the prefix root, beside its drives rather than inside
  // them.
  fs::path file(const std::string& name) const { return prefix.root() / name; }

  // Starts a probe copied to `windowsName` (a path below C:\, written with "/"), loading `module`
  // (a file name in C:\windows\system32) when given; returns its pid once it is ready.
  int startOnDriveC(const std::string& relative, const std::string& module = {}) {
    // The program path is quoted on the command line because the relative paths used here contain
    // spaces.
    probe::installProgram(prefix.onDriveC(relative));
    std::string steps;
    if (!module.empty()) {
      probe::installModule(prefix.onDriveC("windows/system32/" + module));
      steps = " load " + prefix.onDriveC("windows/system32/" + module).string();
    }
    // The counter gives each probe of a test its own ready file: the first call uses "ready-1" and
    // the second "ready-2", so one probe's file is never taken for another's.
    const fs::path ready = file("ready-" + std::to_string(++started_));
    return probes.start(
        probe::quoted(prefix.onDriveC(relative).string()) + steps + " ready " + ready.string() + " sleep 60", ready);
  }

 private:
  int started_ = 0;
};

// The status is Ready when the first-choice interface is available, Partial when only the other
// one is, and None when neither is; for example, ToolHelp first with only the process-status
// interface gives Partial.
TEST(ProcessApiStatus, FirstChoiceElseTheOtherElseNone) {
  struct Case {
    ProcessInterface first;
    bool processStatus, toolHelp;
    int status;
  };
  const std::vector<Case> cases = {
      {ProcessInterface::ProcessStatus, true, true, common::kProcessApiReady},
      {ProcessInterface::ProcessStatus, true, false, common::kProcessApiReady},
      {ProcessInterface::ProcessStatus, false, true, common::kProcessApiPartial},
      {ProcessInterface::ToolHelp, true, true, common::kProcessApiReady},
      {ProcessInterface::ToolHelp, true, false, common::kProcessApiPartial},
      {ProcessInterface::ToolHelp, false, true, common::kProcessApiReady},
      {ProcessInterface::ProcessStatus, false, false, common::kProcessApiNone},
      {ProcessInterface::ToolHelp, false, false, common::kProcessApiNone},
  };
  // The streamed values name the failing row: the interface's number followed by the two
  // availability flags.
  for (const Case& c : cases)
    EXPECT_EQ(common::ProcessApiStatusOf(c.first, c.processStatus, c.toolHelp), c.status)
        << static_cast<int>(c.first) << c.processStatus << c.toolHelp;
}

TEST_F(ProcessHelpers, BothInterfacesListProcessesAndModules) {
  // A single probe serves both iterations, so each interface must report the same process and
  // modules.
  const int pid = startOnDriveC("Program Files/Internet Explorer/IEXPLORE.EXE", "MSHTML.DLL");
  for (ProcessInterface first : {ProcessInterface::ProcessStatus, ProcessInterface::ToolHelp}) {
    common::CProcessApi api;
    ASSERT_EQ(api.Init(first), common::kProcessApiReady);
    EXPECT_EQ(api.Interface(), first);
    std::vector<common::ProcessRecord> processes;
    // The listing is taken after the probe signalled ready, so its loaded module is already in
    // place.
    ASSERT_TRUE(api.ProcessesGet(&processes));
    const auto found = std::find_if(processes.begin(), processes.end(),
                                    [&](const auto& p) { return p.processId == static_cast<std::uint32_t>(pid); });
    ASSERT_NE(found, processes.end());
    EXPECT_EQ(found->exeName, "IEXPLORE.EXE");
    // The path comes back in the prefix's own form, with a drive letter and backslashes, not as
    // the host path the probe was started from.
    EXPECT_EQ(found->exePath, "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE");
    std::vector<common::ModuleRecord> modules;
    ASSERT_TRUE(api.ModulesGet(found->processId, &modules));
    ASSERT_FALSE(modules.empty());
    // The executable itself is expected as the first module of the list.
    EXPECT_EQ(modules.front().moduleName, "IEXPLORE.EXE");
    EXPECT_TRUE(std::any_of(modules.begin(), modules.end(), [](const auto& m) {
      // A positive baseSize means the module's real mapped size was read, not just its name.
      return m.moduleName == "MSHTML.DLL" && m.exePath == "C:\\windows\\system32\\MSHTML.DLL" && m.baseSize > 0;
    }));
  }
}

TEST_F(ProcessHelpers, TerminateByIdEndsWithExitCodeOne) {
  const int pid = startOnDriveC("tools/victim.exe");
  // Ending by id leaves exit code 1; a second attempt on the same pid fails because the process is
  // gone.
  EXPECT_TRUE(common::TerminateProcessById(static_cast<std::uint32_t>(pid)));
  EXPECT_EQ(probes.handle(pid).exitCode(), 1u);
  EXPECT_FALSE(common::TerminateProcessById(static_cast<std::uint32_t>(pid)));
  EXPECT_TRUE(
      common::ForceOpenProcess(static_cast<std::uint32_t>(platform::currentProcessId()), common::PROCESS_ALL_ACCESS));
}

TEST_F(ProcessHelpers, TerminateByFileNameEndsOneProcessOfTheMachineAtATime) {
  const int first = startOnDriveC("Program Files/Internet Explorer/IEXPLORE.EXE");
  const int second = startOnDriveC("Program Files/Other/iexplore.exe");
  const int other = startOnDriveC("Program Files/Other/notepad.exe");
  // The same name outside the prefix's drives is not a process of the machine.
  probe::installProgram(outside / "IEXPLORE.EXE");
  const int foreign = probes.start(probe::quoted((outside / "IEXPLORE.EXE").string()) + " sleep 60");

  // The name is trimmed and matched without regard to case, so "  iexplore.exe " matches both
  // probes.
  EXPECT_TRUE(common::TerminateProcessByFileName("  iexplore.exe "));
  // Each call ends one process only, so exactly one of the two is still running.
  EXPECT_NE(probes.running(first), probes.running(second));  // the first found, only
  EXPECT_TRUE(common::TerminateProcessByFileName("IEXPLORE.EXE"));
  // The second call ended the remaining match, so a third call finds none and reports false.
  EXPECT_FALSE(common::TerminateProcessByFileName("IEXPLORE.EXE"));
  EXPECT_FALSE(probes.running(first));
  EXPECT_FALSE(probes.running(second));
  // Ending by file name leaves exit code 0xFFFFFFFF, unlike the 1 left by ending by id.
  EXPECT_EQ(probes.handle(first).exitCode(), 0xFFFFFFFFu);
  EXPECT_TRUE(probes.running(other));
  // The foreign probe runs from the host folder that only drive z: reaches, and it survives.
  EXPECT_TRUE(probes.running(foreign));
  EXPECT_FALSE(common::TerminateProcessByFileName(""));
}

// Only the processes that loaded the file itself end: a library of the same name from another
// folder, a program of that name and a library outside the machine are someone else's.
TEST_F(ProcessHelpers, TerminateUsingFileEndsOnlyTheProcessesThatLoadedThatFile) {
  // spy.dll and SPY.DLL are installed as separate files in system32 that differ only in letter
  // case, and the test expects only the loader of spy.dll to end.
  const int user = startOnDriveC("Program Files/A/a.exe", "spy.dll");
  const int sameName = startOnDriveC("Program Files/B/b.exe", "SPY.DLL");
  const int bystander = startOnDriveC("Program Files/C/c.exe", "other.dll");
  const int named = startOnDriveC("Program Files/D/spy.dll");  // an executable of that name
  // The same file under another name, through a hard link, is the file all the same.
  fs::create_hard_link(prefix.onDriveC("windows/system32/spy.dll"), prefix.onDriveC("windows/system32/linked.dll"));
  const fs::path linkedReady = file("ready-linked");
  probe::installProgram(prefix.onDriveC("Program Files/E/e.exe"));
  const int linked = probes.start(probe::quoted(prefix.onDriveC("Program Files/E/e.exe").string()) + " load " +
                                      prefix.onDriveC("windows/system32/linked.dll").string() + " ready " +
                                      linkedReady.string() + " sleep 60",
                                  linkedReady);
  probe::installModule(outside / "spy.dll");
  probe::installProgram(outside / "host.exe");
  const fs::path ready = file("ready-outside");
  const int foreign = probes.start(probe::quoted((outside / "host.exe").string()) + " load " +
                                       (outside / "spy.dll").string() + " ready " + ready.string() + " sleep 60",
                                   ready);

  EXPECT_TRUE(common::TerminateProcessesUsingFile("C:\\windows\\system32\\spy.dll"));
  EXPECT_FALSE(probes.running(user));
  EXPECT_FALSE(probes.running(linked));
  // Processes ended this way also exit with code 1.
  EXPECT_EQ(probes.handle(user).exitCode(), 1u);
  EXPECT_TRUE(probes.running(sameName));
  EXPECT_TRUE(probes.running(named));
  EXPECT_TRUE(probes.running(bystander));
  EXPECT_TRUE(probes.running(foreign));
  // The executable counts as a module; a file that is not there ends nothing.
  EXPECT_TRUE(common::TerminateProcessesUsingFile("C:\\Program Files\\D\\spy.dll"));
  EXPECT_FALSE(probes.running(named));
  // A path that does not exist reports false and ends nothing, as the still-running sameName probe
  // confirms.
  EXPECT_FALSE(common::TerminateProcessesUsingFile("C:\\Program Files\\gone.dll"));
  EXPECT_TRUE(probes.running(sameName));
}

// Only sentinel.exe and tunedesk.exe directly inside the install folder count as own programs.
// Letter case and either kind of slash are accepted, but a subfolder, another folder, a bare name
// or an empty path are not.
TEST(OwnProgram, SentinelAndTunedeskInInstallDir) {
  const std::string dir = platform::installDir();
  struct Case {
    std::string path;
    bool own;
  };
  const std::string lowerDir = platform::asciiLowered(dir);
  std::string slashed = dir;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::vector<Case> cases = {
      {dir + "\\sentinel.exe", true},     {dir + "\\TUNEDESK.EXE", true},   {lowerDir + "\\Tunedesk.exe", true},
      {slashed + "/sentinel.exe", true},  {dir + "\\refresher.exe", false}, {dir + "\\sub\\sentinel.exe", false},
      {"C:\\Other\\sentinel.exe", false}, {"sentinel.exe", false},          {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(common::IsOwnProgram(c.path), c.own) << c.path;
}

// An unknown privilege name reports false; the same name in another letter case gives the same
// answer as the canonical spelling.
TEST(Privilege, AnswersWhetherTheCapabilityIsHeld) {
  EXPECT_FALSE(common::EnablePrivilege("SeNoSuchPrivilege"));
  EXPECT_EQ(common::EnablePrivilege("SeDebugPrivilege"), common::EnablePrivilege("sedebugprivilege"));
}

}  // namespace
