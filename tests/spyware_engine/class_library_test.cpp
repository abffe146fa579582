// Class registrations and running programs: a class library is unregistered, quarantined and
// registered again when it comes back; one that does not load goes with its keys; programs holding
// a removed file are ended, Internet Explorer first, and Explorer comes back when it was ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/spyware_engine/removal_fixture.h"
#include "tests/support/probe_fixture.h"

namespace spyware_tests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The lines a test program or library wrote to its log (named by an environment variable).
class Log {
 public:
  explicit Log(const char* variable) : variable_(variable) { ::setenv(variable, path().c_str(), 1); }
  ~Log() { ::unsetenv(variable_); }
  std::string path() const { return (scratch_ / "log").string(); }
  // The lines once there are at least `count` (a program started elsewhere writes when it runs);
  // what there is after ten seconds otherwise.
  std::vector<std::string> LinesOnceThere(size_t count) const {
    for (int tries = 0; tries < 1000 && Lines().size() < count; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Lines();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    if (!fs::exists(path())) return lines;
    const std::string text = testsupport::readFile(path());
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

 private:
  const char* variable_;
  testsupport::ScratchFolder scratch_;
};

class ClassLibraries : public RemovalTest {
 protected:
  // A class whose server library is at `library`, registered below HKEY_LOCAL_MACHINE.
  static void RegisterClass(const std::string& classId, const std::string& library) {
    const std::string server = "Software\\Classes\\CLSID\\" + classId + "\\InprocServer32";
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\" + classId, "",
                                       "Spy Helper"),
              0);
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, server, "", library), 0);
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, server, "ThreadingModel", "Apartment"), 0);
  }
  // The detection's trace of such a class.
  static spyware::RegistryHit ClassTrace(const std::string& classId) {
    return {spyware::kRootLocalMachine, "SOFTWARE\\CLASSES\\CLSID\\" + classId + "\\INPROCSERVER32", "", ""};
  }
  void InstallLibrary(const std::string& windowsPath) const {
    fs::create_directories(machine.host(windowsPath).parent_path());
    fs::copy_file(PROBE_MODULE, machine.host(windowsPath), fs::copy_options::overwrite_existing);
  }

  Log registrations{"SPYWARE_COM_LOG"};
};

TEST_F(ClassLibraries, ALibraryThatLoadsIsUnregisteredQuarantinedAndRegisteredAgain) {
  const std::string library = "C:\\Program Files\\Spy\\spybho.dll";
  InstallLibrary(library);
  const std::string bytes = machine.ReadFile(library);
  RegisterClass("{1B2C}", library);

  const RecordingRemovalSink run = Remove({{"Helper", {}, {ClassTrace("{1B2C}")}}});
  EXPECT_EQ(run.summary.removed, 1u);
  EXPECT_THAT(registrations.Lines(), ElementsAre("unregister"));
  EXPECT_FALSE(machine.Exists(library));
  EXPECT_THAT(machine.BackupRows("SELECT old_path FROM spyware_file;"), ElementsAre(library));
  // The library took its registration away itself; its keys are none of the removal's business.
  EXPECT_EQ(machine.BackupCount("spyware_registry"), 0);

  Restore(History());
  EXPECT_TRUE(machine.ReadFile(library) == bytes);
  EXPECT_THAT(registrations.Lines(), ElementsAre("unregister", "register"));
  ExpectNoBackups();
}

TEST_F(ClassLibraries, ALibraryThatDoesNotLoadGoesWithItsKeysAndComesBackWithThem) {
  const std::string library = "C:\\Program Files\\Spy\\pe.dll";
  machine.WriteFile(library, std::string("MZ\x90\0", 4) + "a Windows library, which this machine does not load");
  RegisterClass("{2C3D}", library);
  // The same kind of registration, found below HKEY_CLASSES_ROOT: the class key goes with its server key.
  const std::string other = "C:\\Program Files\\Spy\\other.dll";
  machine.WriteFile(other, "MZ another");
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CLASSES_ROOT, "CLSID\\{3D4E}\\InprocServer32", "", other), 0);

  const RecordingRemovalSink run =
      Remove({{"Helper", {}, {ClassTrace("{2C3D}"), {spyware::kRootClassesRoot, "CLSID\\{3D4E}", "", ""}}}});
  EXPECT_EQ(run.summary.removed, 2u);
  EXPECT_THAT(registrations.Lines(), IsEmpty());
  EXPECT_FALSE(machine.Exists(library));
  EXPECT_FALSE(machine.Exists(other));
  EXPECT_FALSE(KeyExists(platform::HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{2C3D}\\InprocServer32"));
  EXPECT_TRUE(KeyExists(platform::HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{2C3D}"));
  EXPECT_FALSE(KeyExists(platform::HKEY_CLASSES_ROOT, "CLSID\\{3D4E}"));

  Restore(History());
  EXPECT_EQ(machine.ReadFile(library).substr(0, 2), "MZ");
  EXPECT_EQ(machine.ReadFile(other), "MZ another");
  EXPECT_EQ(
      platform::RegReadString(platform::HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{2C3D}\\InprocServer32", ""),
      library);
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{2C3D}\\InprocServer32",
                                    "ThreadingModel"),
            "Apartment");
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CLASSES_ROOT, "CLSID\\{3D4E}\\InprocServer32", ""), other);
  ExpectNoBackups();
}

TEST_F(ClassLibraries, TheSystemsOwnLibrariesAndLibrariesOffTheMachineStay) {
  const std::string system = "C:\\windows\\system32\\shdoc.dll";
  InstallLibrary(system);
  machine.WriteFile("C:\\windows\\system32\\dllcache\\shdoc.dll", "the system's copy");
  RegisterClass("{4E5F}", system);
  testsupport::ScratchFolder host;
  fs::copy_file(PROBE_MODULE, host / "host.dll");
  RegisterClass("{5F60}", (host / "host.dll").string());

  const RecordingRemovalSink run = Remove({{"Helper", {}, {ClassTrace("{4E5F}"), ClassTrace("{5F60}")}}});
  EXPECT_EQ(run.summary.removed, 2u);
  EXPECT_THAT(registrations.Lines(), IsEmpty());  // neither was even loaded
  EXPECT_TRUE(machine.Exists(system));
  EXPECT_TRUE(fs::exists(host / "host.dll"));
  // The registrations themselves go, saved.
  EXPECT_FALSE(KeyExists(platform::HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{4E5F}\\InprocServer32"));
  EXPECT_EQ(machine.BackupCount("spyware_registry"), 2);
  EXPECT_EQ(machine.BackupCount("spyware_file"), 0);
}

class RunningPrograms : public RemovalTest {
 protected:
  // A copy of the probe program at a Windows path, started holding a copy of the test library.
  int StartHolding(const std::string& program, const std::string& library) {
    probe::installProgram(machine.host(program));
    fs::create_directories(machine.host(library).parent_path());
    fs::copy_file(PROBE_MODULE, machine.host(library), fs::copy_options::overwrite_existing);
    const fs::path ready = scratch / (std::string(platform::leafName(program)) + ".ready");
    return probes.start(probe::quoted(program) + " load " + probe::quoted(machine.host(library).string()) + " ready " +
                            probe::quoted(ready.string()),
                        ready);
  }
  bool Ended(int pid) { return probes.handle(pid).waitForExit(platform::ProcessHandle::kTerminateWaitMs); }

  testsupport::ScratchFolder scratch;
  probe::RunningProbes probes;
  Log starts{"SPYWARE_PROBE_LOG"};
};

TEST_F(RunningPrograms, HoldersAreEndedInternetExplorerFirstAndExplorerComesBack) {
  const int explorer = StartHolding("C:\\windows\\explorer.exe", "C:\\Program Files\\Spy\\hook.dll");
  const int browser =
      StartHolding("C:\\Program Files\\Internet Explorer\\iexplore.exe", "C:\\Program Files\\Spy\\bho.dll");
  const std::string hook = "C:\\Program Files\\Spy\\hook.dll";
  const std::string hookBytes = machine.ReadFile(hook);

  const RecordingRemovalSink run = Remove({{"Hook", {{"C:/Program Files/Spy", "hook.dll"}}}});
  EXPECT_TRUE(Ended(browser));
  EXPECT_TRUE(Ended(explorer));
  EXPECT_EQ(run.summary.removed, 1u);
  EXPECT_FALSE(machine.Exists(hook));
  EXPECT_TRUE(run.summary.explorerStarted);
  EXPECT_THAT(starts.LinesOnceThere(1), SizeIs(1));  // Explorer, started again without arguments

  // Explorer that was not running before a removal is not started by it.
  machine.WriteFile("C:\\spy\\x", "x");
  const RecordingRemovalSink quiet = Remove({{"X", {{"C:/spy", "x"}}}});
  EXPECT_FALSE(quiet.summary.explorerStarted);
  EXPECT_THAT(starts.Lines(), SizeIs(1));

  Restore(History());
  EXPECT_TRUE(machine.ReadFile(hook) == hookBytes);
}

}  // namespace
}  // namespace spyware_tests
