// The scan of running processes: infected executables and modules are listed and their processes
// ended; an executable run by several processes is listed for each, unless it is a service host.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/windows_path.h"
#include "tests/support/probe_fixture.h"
#include "tests/virus_scan/scan_fixture.h"

namespace virus_tests {
namespace {

class ProcessScanTest : public ScanTest {
 protected:
  // A copy of the probe program at a Windows path whose bytes carry the test signature after the
  // program (it still runs).
  std::string InfectedProgram(const std::string& windowsPath) {
    probe::installProgram(machine.host(windowsPath));
    std::ofstream(machine.host(windowsPath), std::ios::binary | std::ios::app) << Carrying(kBodyMarkerHex);
    return windowsPath;
  }
  int Run(const std::string& program, const std::string& arguments = "sleep 60") {
    return probes.start(probe::quoted(program) + " " + arguments);
  }
  size_t RowsFor(const Finished& scan, const std::string& path) {
    size_t count = 0;
    for (const virus::VirusScanResult& row : scan.rows) count += platform::equalsIgnoringCase(row.Path(), path);
    return count;
  }
  bool Ended(int pid) { return probes.handle(pid).waitForExit(5000); }

  probe::RunningProbes probes;
};

TEST_F(ProcessScanTest, AnInfectedProgramIsListedForEachProcessAndEnded) {
  const std::string program = InfectedProgram("C:\\apps\\evil.exe");
  const int first = Run(program);
  const int second = Run(program);

  const Finished scan = Scan(0, {});
  EXPECT_EQ(RowsFor(scan, program), 2u);
  for (const virus::VirusScanResult& row : scan.rows) {
    if (row.fileName == "evil.exe") {
      EXPECT_EQ(row.virusName, "Win32.Teskar.Body");
    }
  }
  EXPECT_TRUE(Ended(first));
  EXPECT_TRUE(Ended(second));
}

TEST_F(ProcessScanTest, AServiceHostIsScannedOncePerRun) {
  const std::string host = InfectedProgram("C:\\windows\\system32\\svchost.exe");
  const int first = Run(host);
  Run(host);

  const Finished scan = Scan(0, {});
  EXPECT_EQ(RowsFor(scan, host), 1u);
  EXPECT_TRUE(Ended(first));
}

TEST_F(ProcessScanTest, AnInfectedModuleEndsEveryProcessThatLoadedIt) {
  const std::string library = "C:\\apps\\evil.dll";
  probe::installModule(machine.host(library));
  std::ofstream(machine.host(library), std::ios::binary | std::ios::app) << Carrying(kBodyMarkerHex);
  const std::string program = "C:\\apps\\host.exe";
  probe::installProgram(machine.host(program));
  const fs::path ready = machine.host("C:\\apps\\ready");
  const int pid = probes.start(probe::quoted(program) + " load " + probe::quoted(machine.host(library).string()) +
                                   " ready " + probe::quoted(ready.string()) + " sleep 60",
                               ready);

  const Finished scan = Scan(0, {});
  ASSERT_EQ(RowsFor(scan, library), 1u);
  for (const virus::VirusScanResult& row : scan.rows) {
    // Modules carry the engine's name alone.
    if (row.fileName == "evil.dll") {
      EXPECT_EQ(row.virusName, "Teskar.Body");
    }
  }
  EXPECT_EQ(RowsFor(scan, program), 0u);
  EXPECT_TRUE(Ended(pid));
}

TEST_F(ProcessScanTest, CleanProgramsKeepRunning) {
  const std::string program = "C:\\apps\\calm.exe";
  probe::installProgram(machine.host(program));
  const int pid = Run(program);
  EXPECT_TRUE(Scan(0, {}).rows.empty());
  EXPECT_TRUE(probes.running(pid));
}

}  // namespace
}  // namespace virus_tests
