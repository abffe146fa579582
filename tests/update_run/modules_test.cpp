// The suite's programs are ended before an update, the modules in use are replaced after the
// updater's window, and the agent is started again.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/shell_folders.h"
#include "refresher/update/deferred_work.h"
#include "refresher/update/suite_processes.h"
#include "tests/update_run/update_fixture.h"

namespace updatetest {
namespace {

// Each name is matched after dropping any folder and upper-casing it, so a full path or odd case
// still counts as one of the suite's programs.
TEST(SuitePrograms, NamesAreComparedUpperCasedWithoutTheirFolder) {
  for (const char* stopped : {"C:\\Teskarun\\sentinel.exe", "TUNEDESK.EXE", "D:\\x\\Herald.Exe", "gatekeeper.exe",
                              "courier.exe", "SURVEYOR.EXE", "bootlist.exe"})
    EXPECT_TRUE(update::IsProgramToStop(stopped)) << stopped;
  // The match is on the whole final name. An added suffix or prefix, a missing extension, a folder
  // that only looks like a program, and the empty string all leave the program running.
  for (const char* kept : {"C:\\Teskarun\\refresher.exe", "sentinel.exe.bak", "xsentinel.exe", "tunedesk",
                           "courier.exe2", "C:\\sentinel.exe\\other.exe", ""})
    EXPECT_FALSE(update::IsProgramToStop(kept)) << kept;
}

// Run stops the suite's programs but only defers the module. CompleteDeferredWork, given the run's
// deferred list, later releases it, replaces it, records it and reloads it. RestartAgent then
// brings the agent back.
TEST_F(UpdateInstallation, KorDllAloneStopsTheSuiteWaitsForTheWindowAndIsThenReplacedRecordedAndTheAgentRestarted) {
  testsupport::writeFile(Installed("kor.dll"), "old language module");
  platform::ProcessHandle& agent = StartStandIn("sentinel.exe");
  platform::ProcessHandle& mainProgram = StartStandIn("tunedesk.exe");
  // Started under an upper-case name; the stop list still matches it.
  platform::ProcessHandle& notifier = StartStandIn("HERALD.EXE");
  // Not one of the suite's programs, so the run must leave it running.
  platform::ProcessHandle& bystander = StartStandIn("notepad.exe");
  // Listed in upper case against the installed lower-case kor.dll; the later checks show both
  // names refer to the same file.
  ServeList({{.fname = "KOR.DLL", .content = "new language module", .fver = "1.0.0.4"}});

  const RecordingSink sink = Run();
  ASSERT_EQ(sink.summary->end, update::RunEnd::Updated);
  EXPECT_TRUE(sink.summary->restartAgent);
  EXPECT_EQ(sink.OutcomeOf("KOR.DLL"), FileOutcome::Deferred);
  // A zero wait only asks whether the process has already exited.
  for (platform::ProcessHandle* stopped : {&agent, &mainProgram, &notifier}) EXPECT_TRUE(stopped->waitForExit(0));
  EXPECT_FALSE(bystander.waitForExit(0));
  // Nothing replaced or recorded yet: the module is in use while the window shows.
  EXPECT_EQ(testsupport::readFile(Installed("kor.dll")), "old language module");
  // This single entry is what CompleteDeferredWork is handed below.
  ASSERT_EQ(sink.summary->deferred.size(), 1u);
  EXPECT_TRUE(VersionRow("KOR.DLL").empty());
  EXPECT_TRUE(HistoryRows(kShippedHistoryRows).empty());

  // The release callback counts its calls and always reports success; reload only counts. Together
  // they show each runs exactly once.
  int released = 0, reloaded = 0;
  const update::DeferredOutcome deferred =
      update::CompleteDeferredWork(kInstallDir, sink.summary->deferred, *config,
                                   {.release = [&] { return ++released > 0; }, .reload = [&] { ++reloaded; }});
  EXPECT_EQ(released, 1);
  EXPECT_EQ(reloaded, 1);
  EXPECT_TRUE(deferred.recorded) << deferred.detail;
  ASSERT_EQ(deferred.installed.size(), 1u);
  EXPECT_EQ(testsupport::readFile(Installed("kor.dll")), "new language module");
  // No pending copy is left beside the replaced module.
  EXPECT_TRUE(LeftBeside().empty());
  // 19 is the byte length of "new language module", the delivered file.
  EXPECT_EQ(VersionRow("KOR.DLL"), std::vector<std::string>{"KOR.DLL|19|2024-07-01|1.0.0.4|FILE"});
  // The history row, numbered 7, is added only now, after the window.
  EXPECT_EQ(HistoryRows(kShippedHistoryRows), std::vector<std::string>{"7|20240701|KOR.DLL|업데이트|24.07.01"});
  // The settings file takes the module's listed version, 1.0.0.4.
  EXPECT_EQ(CEnvConfig(std::string(kInstallDir) + "\\env.conf").GetProgVer(), "1.0.0.4");

  // The agent starts again without arguments (and so opens tunedesk's first page itself).
  ASSERT_TRUE(update::RestartAgent(kInstallDir));
  EXPECT_EQ(testsupport::waitForReport(Installed("sentinel.exe.report")), "C:\\Teskarun\\sentinel.exe\n");
}

// With release refused, nothing is replaced: each new copy waits beside its target, no history is
// written and the version rows stay as shipped.
TEST_F(UpdateInstallation, AModuleStillInUseKeepsItsFileAndWaitsUnrecorded) {
  testsupport::writeFile(Installed("kor.dll"), "old");
  testsupport::writeFile(Installed("tray_kor.dll"), "old tray");
  // tray_kor.dll is also made read-only; it ends up kept just like kor.dll.
  ASSERT_TRUE(platform::setFileAttributes("C:\\Teskarun\\tray_kor.dll", platform::FILE_ATTRIBUTE_READONLY));
  ServeList({{.fname = "kor.dll", .content = "new"}, {.fname = "tray_kor.dll", .content = "new tray"}});
  const RecordingSink sink = Run();
  const update::DeferredOutcome deferred =
      update::CompleteDeferredWork(kInstallDir, sink.summary->deferred, *config, {.release = [] { return false; }});
  EXPECT_TRUE(deferred.installed.empty());
  EXPECT_EQ(deferred.kept.size(), 2u);
  EXPECT_EQ(testsupport::readFile(Installed("kor.dll")), "old");
  // The new copy waits under the target's name plus five underscores.
  EXPECT_EQ(testsupport::readFile(Installed("kor.dll_____")), "new");
  EXPECT_EQ(testsupport::readFile(Installed("tray_kor.dll")), "old tray");
  EXPECT_EQ(testsupport::readFile(Installed("tray_kor.dll_____")), "new tray");
  EXPECT_TRUE(HistoryRows(kShippedHistoryRows).empty());
  // The shipped rows stay: the next run selects both again.
  EXPECT_EQ(VersionRow("kor.dll"), std::vector<std::string>{"kor.dll|2457600|2024-03-04|1.0.0.1|FILE"});
}

TEST_F(UpdateInstallation, TheShellExtensionIsInstalledIntoTheSystemFolderAndTheOldOneMovedAside) {
  // The real shell extension from the install tree is served packed, so an actual module goes
  // through unpacking.
  const std::string module = testsupport::readFile(fs::path(TESKAR_INSTALL_DIR) / "TeskarShellEx.dll");
  const fs::path system = prefix.onDriveC("windows/system32");
  // An older extension already sits in system32 and must be moved aside, not lost.
  testsupport::writeFile(system / "TeskarShellEx.dll", "old extension");
  testsupport::writeFile(Installed("tray_kor.dll"), "old tray");
  ServeList({{.fname = "TeskarShellEx.dll", .content = module, .packed = true},
             {.fname = "TRAY_KOR.DLL", .content = "new tray"}});
  const RecordingSink sink = Run();
  EXPECT_EQ(sink.summary->deferred.size(), 2u);

  // Empty callbacks: nothing is asked to release or reload, and both deferred files are still
  // replaced.
  const update::DeferredOutcome deferred =
      update::CompleteDeferredWork(kInstallDir, sink.summary->deferred, *config, {});
  EXPECT_EQ(deferred.installed.size(), 2u);
  EXPECT_EQ(testsupport::readFile(system / "TeskarShellEx.dll"), module);
  EXPECT_EQ(testsupport::readFile(Installed("tray_kor.dll")), "new tray");
  // The extension goes to system32 only; no copy lands in the install folder.
  EXPECT_FALSE(fs::exists(Installed("TeskarShellEx.dll")));
  int asides = 0;
  // The old extension must survive exactly once, under its name followed by a dot and a suffix.
  for (const auto& entry : fs::directory_iterator(system))
    if (entry.path().filename().string().starts_with("TeskarShellEx.dll.")) {
      ++asides;
      EXPECT_EQ(testsupport::readFile(entry.path()), "old extension");
    }
  EXPECT_EQ(asides, 1);
  // Recorded in list order after the window.
  EXPECT_EQ(HistoryRows(kShippedHistoryRows),
            (std::vector<std::string>{"7|20240701|TeskarShellEx.dll|업데이트|24.07.01",
                                      "8|20240701|TRAY_KOR.DLL|업데이트|24.07.01"}));
}

// On a Windows 98 prefix the pending extension only replaces TeskarShellEx.dll in the install
// folder, and neither system folder gets a copy.
TEST(DeferredWork, OnThe95FamilyTheShellExtensionOnlyReplacesItsFileInInstallDir) {
  testsupport::TemporaryPrefix prefix({.windows = prefixtool::WindowsVersion::Windows98});
  const fs::path installDir = prefix.onDriveC("Teskarun");
  fs::create_directories(installDir / "db");
  for (const char* database : {"TeskarunVersion.xdb", "TeskarunConf.xdb"})
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / database, installDir / "db" / database);
  testsupport::writeFile(installDir / "env.conf", kEnvConf);
  testsupport::writeFile(installDir / "TeskarShellEx.dll", "old");
  testsupport::writeFile(installDir / "TeskarShellEx.dll_____", "new");
  CEnvConfig config(std::string(kInstallDir) + "\\env.conf");
  const VersionEntry entry{.fname = "TESKARSHELLEX.DLL", .fdate = "d", .fver = "2", .furl = "u", .fsize = 3};
  // The deferred list is built by hand: the entry paired with its pending path, both in upper case
  // while the files on disk are mixed case.
  const update::DeferredOutcome deferred = update::CompleteDeferredWork(
      kInstallDir, {{entry, std::string(kInstallDir) + "\\TESKARSHELLEX.DLL_____"}}, config, {});
  EXPECT_EQ(deferred.installed.size(), 1u);
  EXPECT_EQ(testsupport::readFile(installDir / "TeskarShellEx.dll"), "new");
  EXPECT_FALSE(fs::exists(prefix.onDriveC("windows/system/TeskarShellEx.dll")));
  EXPECT_FALSE(fs::exists(prefix.onDriveC("windows/system32/TeskarShellEx.dll")));
}

// The fixture's install folder holds no sentinel.exe, so RestartAgent returns false.
TEST_F(UpdateInstallation, AnAgentThatCannotBeStartedIsReported) {
  EXPECT_FALSE(update::RestartAgent(kInstallDir));
  // A folder with blanks is quoted: "C:\Program" is never taken for the program.
  fs::create_directories(prefix.onDriveC("Program Files/Teskarun"));
  fs::copy_file(UPDATE_STAND_IN, prefix.onDriveC("Program Files/Teskarun/sentinel.exe"));
  // A decoy C:\Program.exe would run if the command were split at the blank; its missing report
  // shows it never started.
  fs::copy_file(UPDATE_STAND_IN, prefix.onDriveC("Program.exe"));
  ASSERT_TRUE(update::RestartAgent("C:\\Program Files\\Teskarun"));
  EXPECT_FALSE(testsupport::waitForReport(prefix.onDriveC("Program Files/Teskarun/sentinel.exe.report")).empty());
  EXPECT_FALSE(fs::exists(prefix.onDriveC("Program.exe.report")));
}

}  // namespace
}  // namespace updatetest
