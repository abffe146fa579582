// The process phase scans the files the machine's processes really run, and nothing outside the
// machine: a 32-bit Wine program is checked as its syswow64 file, and the host's libraries are
// never opened, reported, or a reason to end a process.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform_processes/recorded_processes.h"
#include "tests/support/probe_fixture.h"
#include "tests/virus_scan/scan_fixture.h"

namespace virus_tests {
namespace {

const std::string kPe = std::string("MZ\x90\0", 4) + std::string(508, '\0');

struct TwinCase {
  const char* name;
  recorded::Recording recording;
  const char* infected;  // the one notepad.exe of the two that carries the signature
  const char* listed;    // the row expected, or nullptr for none
};

class WineTwinScan : public ScanTest, public ::testing::WithParamInterface<TwinCase> {};

// "wine notepad" names system32 on its command line; a 32-bit process runs the syswow64 twin.
TEST_P(WineTwinScan, TheProcessIsCheckedAsTheFileItRuns) {
  const TwinCase& c = GetParam();
  for (const char* twin : {"C:\\windows\\system32\\notepad.exe", "C:\\windows\\syswow64\\notepad.exe"})
    machine.WriteFile(twin, kPe + (std::string(twin) == c.infected ? Carrying(kBodyMarkerHex) : ""));
  recorded::RecordedProcesses processes({c.recording}, machine.prefix().root());

  const Finished scan = Scan(0, {});
  ASSERT_TRUE(scan.started);
  if (c.listed) {
    // The image's row; a recorded process cannot be ended, so its modules are scanned after it
    // and the same file is listed again as the module it also is.
    ASSERT_FALSE(scan.rows.empty());
    EXPECT_EQ(scan.rows[0].virusName, "Win32.Teskar.Body");
    EXPECT_EQ(scan.paths, std::set<std::string>{c.listed});
  } else {
    EXPECT_TRUE(scan.rows.empty()) << scan.rows[0].Path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, WineTwinScan,
    ::testing::Values(
        TwinCase{"Wine32InfectedIsFound", recorded::kWine32, "C:\\windows\\syswow64\\notepad.exe",
                 "C:\\windows\\syswow64\\notepad.exe"},
        TwinCase{"Wine32CleanStaysClean", recorded::kWine32, "C:\\windows\\system32\\notepad.exe", nullptr},
        TwinCase{"Wine64InfectedIsFound", recorded::kWine64, "C:\\windows\\system32\\notepad.exe",
                 "C:\\windows\\system32\\notepad.exe"},
        TwinCase{"Wine64CleanStaysClean", recorded::kWine64, "C:\\windows\\syswow64\\notepad.exe", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Wine's device host runs its drivers as the stand-ins of system32\drivers: those are the files read.
TEST_F(ScanTest, AWineDriverIsCheckedAsItsFileInTheDriversFolder) {
  machine.WriteFile("C:\\windows\\system32\\drivers\\winebus.sys", kPe + Carrying(kBodyMarkerHex));
  machine.WriteFile("C:\\windows\\system32\\winebus.sys", kPe);
  recorded::RecordedProcesses processes({recorded::kWineDevice64}, machine.prefix().root());

  const Finished scan = Scan(0, {});
  ASSERT_TRUE(scan.started);
  EXPECT_EQ(scan.paths, std::set<std::string>{"C:\\windows\\system32\\drivers\\winebus.sys"});
}

class HostLibraryScan : public ScanTest {
 protected:
  probe::RunningProbes probes;
};

// A program of the machine that loads a library from outside it: the library matches a signature,
// yet it is neither read nor reported, and the program keeps running.
TEST_F(HostLibraryScan, LibrariesOutsideTheMachineAreNeverScanned) {
  testsupport::ScratchFolder host;
  const fs::path outside = host / "libmatching.so";
  probe::installModule(outside);
  std::ofstream(outside, std::ios::binary | std::ios::app) << Carrying(kBodyMarkerHex);
  const std::string program = "C:\\apps\\calm.exe";
  probe::installProgram(machine.host(program));
  const fs::path ready = machine.host("C:\\apps\\ready");
  const int pid = probes.start(probe::quoted(program) + " load " + probe::quoted(outside.string()) + " ready " +
                                   probe::quoted(ready.string()) + " sleep 60",
                               ready);

  const Finished scan = Scan(0, {});
  EXPECT_TRUE(scan.rows.empty()) << scan.rows[0].Path();
  EXPECT_TRUE(probes.running(pid));
  // Only the program itself was read: libc, the C++ library and the loader of the host were not.
  for (const platform::ProcessEntry& process : platform::listProcesses()) {
    if (process.pid != pid) continue;
    const auto modules = platform::listModules(pid);
    ASSERT_TRUE(modules);
    size_t inside = 0;
    for (const platform::ModuleEntry& module : *modules) inside += module.insideMachine;
    EXPECT_EQ(inside, 1u);
    EXPECT_GT(modules->size(), 2u);
  }
}

}  // namespace
}  // namespace virus_tests
