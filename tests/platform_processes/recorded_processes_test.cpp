// Wine processes as recorded from a real prefix: each is classified by the word size of the loader it
// runs, and its image and modules get the paths of the files it really runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/processes.h"
#include "tests/platform_processes/recorded_processes.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;

const std::string kPe = std::string("MZ\x90\0", 4) + std::string(508, '\0');

bool HasModule(const std::vector<platform::ModuleEntry>& modules, const std::string& path) {
  return std::any_of(modules.begin(), modules.end(), [&](const auto& module) { return module.path == path; });
}

struct RecordedCase {
  const char* name;
  recorded::Recording recording;
  bool prefixHasSyswow64;
  const char* commandLine;  // nullptr: as recorded
  int bitness;
  const char* image;
  const char* librariesIn;  // where Wine's built-in kernel32.dll is shown
  const char* notIn;        // where it must not be
};

class RecordedWineProcess : public ::testing::TestWithParam<RecordedCase> {
 protected:
  testsupport::TemporaryPrefix prefix;
};

TEST_P(RecordedWineProcess, HasTheImageAndModulesItReallyRuns) {
  const RecordedCase& c = GetParam();
  if (!c.prefixHasSyswow64) fs::remove_all(prefix.onDriveC("windows/syswow64"));
  // The prefix files the recorded processes map.
  testsupport::writeFile(prefix.onDriveC("windows/system32/wow64cpu.dll"), kPe);
  testsupport::writeFile(prefix.onDriveC("windows/resources/themes/light/light.msstyles"), kPe);
  std::map<int, std::string> commandLines;
  if (c.commandLine) commandLines[c.recording.pid] = std::string(c.commandLine) + '\0';
  recorded::RecordedProcesses processes({c.recording}, prefix.root(), commandLines);

  const auto listed = platform::listProcesses();
  ASSERT_EQ(listed.size(), 1u);
  const platform::ProcessEntry& process = listed.front();
  EXPECT_EQ(process.pid, c.recording.pid);
  EXPECT_TRUE(process.underWine);
  EXPECT_EQ(process.wineBitness, c.bitness);
  EXPECT_EQ(process.imagePath, c.image);
  EXPECT_TRUE(process.imageInsideMachine);

  const auto modules = platform::listModules(process.pid);
  ASSERT_TRUE(modules);
  ASSERT_FALSE(modules->empty());
  EXPECT_EQ(modules->front().path, c.image);
  EXPECT_TRUE(HasModule(*modules, std::string(c.librariesIn) + "\\kernel32.dll"));
  EXPECT_TRUE(HasModule(*modules, std::string(c.librariesIn) + "\\ntdll.dll"));
  EXPECT_FALSE(HasModule(*modules, std::string(c.notIn) + "\\kernel32.dll"));
  for (const platform::ModuleEntry& module : *modules) {
    // Wine's Unix libraries, its data files and the host's libraries are no modules.
    EXPECT_EQ(module.path.rfind("Z:", 0), std::string::npos) << module.path;
    EXPECT_TRUE(module.insideMachine) << module.path;
  }
  // Behind a recording stands no process that could be opened or ended.
  EXPECT_FALSE(platform::openProcess(process.pid));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordedWineProcess,
    ::testing::Values(
        RecordedCase{"Wine32CommandLineNamingSystem32", recorded::kWine32, true, nullptr, 32,
                     "C:\\windows\\syswow64\\notepad.exe", "C:\\windows\\syswow64", "C:\\windows\\system32"},
        RecordedCase{"Wine32NamingSysnative", recorded::kWine32, true, "C:\\Windows\\Sysnative\\notepad.exe", 32,
                     "C:\\windows\\system32\\notepad.exe", "C:\\windows\\syswow64", "C:\\windows\\system32"},
        RecordedCase{"Wine32NamingSyswow64", recorded::kWine32, true, "C:\\windows\\syswow64\\notepad.exe", 32,
                     "C:\\windows\\syswow64\\notepad.exe", "C:\\windows\\syswow64", "C:\\windows\\system32"},
        // A 32-bit prefix has no syswow64: system32 is what every program runs.
        RecordedCase{"Wine32OnA32BitPrefix", recorded::kWine32, false, nullptr, 32,
                     "C:\\windows\\system32\\notepad.exe", "C:\\windows\\system32", "C:\\windows\\syswow64"},
        RecordedCase{"Wine64", recorded::kWine64, true, nullptr, 64, "C:\\windows\\system32\\notepad.exe",
                     "C:\\windows\\system32", "C:\\windows\\syswow64"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a 32-bit process maps from the prefix itself keeps the path of that file: Wine's 32-bit
// loader maps the 64-bit wow64cpu.dll of the real system32.
TEST(RecordedWineProcesses, FilesMappedFromThePrefixKeepTheirOwnPaths) {
  testsupport::TemporaryPrefix prefix;
  testsupport::writeFile(prefix.onDriveC("windows/system32/wow64cpu.dll"), kPe);
  recorded::RecordedProcesses processes({recorded::kWine32}, prefix.root());
  const auto modules = platform::listModules(recorded::kWine32.pid);
  ASSERT_TRUE(modules);
  EXPECT_TRUE(HasModule(*modules, "C:\\windows\\system32\\wow64cpu.dll"));
  EXPECT_FALSE(HasModule(*modules, "C:\\windows\\syswow64\\wow64cpu.dll"));
}

// Wine keeps the stand-ins of its built-in drivers in the drivers folder of system32: a driver the
// device host maps is shown there, where the scan finds its file, not beside the libraries.
TEST(RecordedWineProcesses, DriversAreShownInTheDriversFolder) {
  testsupport::TemporaryPrefix prefix;
  recorded::RecordedProcesses processes({recorded::kWineDevice64}, prefix.root());
  const auto listed = platform::findProcess(recorded::kWineDevice64.pid);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->imagePath, "C:\\windows\\system32\\winedevice.exe");
  const auto modules = platform::listModules(recorded::kWineDevice64.pid);
  ASSERT_TRUE(modules);
  for (const char* driver : {"winebus.sys", "winehid.sys", "wineusb.sys", "hidclass.sys", "hidparse.sys"}) {
    EXPECT_TRUE(HasModule(*modules, std::string("C:\\windows\\system32\\drivers\\") + driver)) << driver;
    EXPECT_FALSE(HasModule(*modules, std::string("C:\\windows\\system32\\") + driver)) << driver;
  }
  EXPECT_TRUE(HasModule(*modules, "C:\\windows\\system32\\ntoskrnl.exe"));
}

TEST(RecordedWineProcesses, ProcessesOfAnotherPrefixAreNotListed) {
  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder otherPrefix;
  recorded::RecordedProcesses processes({recorded::kWine32, recorded::kWine64}, otherPrefix.path());
  EXPECT_TRUE(platform::listProcesses().empty());
  EXPECT_FALSE(platform::listModules(recorded::kWine32.pid));
}

}  // namespace
