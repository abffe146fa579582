// The updater program in process: one instance, its language module and settings, the window's run,
// the work after the window and the agent's restart.
#include <gtest/gtest.h>

#include "common/resources/shared_ids.h"
#include "platform/messages.h"
#include "refresher/ui/CRuvexLiveUpdateApp.h"
#include "refresher/update/update_ids.h"
#include "tests/update_window/program_fixture.h"

namespace updatetest {
namespace {

using refresher::CRuvexLiveUpdateApp;

// The command line as the suite passes it: the program's own path in the Windows folder, then
// InstallDir.
const std::vector<std::string> kArguments = {"C:\\windows\\refresher.exe", kInstallDir};

TEST_F(UpdaterProgram, AKorDllUpdateStopsTheSuiteReplacesTheModuleAfterTheWindowAndRestartsTheAgent) {
  // The built tray module is served as the new kor.dll, so the installed file visibly changes.
  const std::string newModule = testsupport::readFile(fs::path(TESKAR_INSTALL_DIR) / "tray_kor.dll");
  // The agent and main program run from InstallDir, and the update must end both.
  platform::ProcessHandle& agent = StartStandIn("sentinel.exe");
  platform::ProcessHandle& mainProgram = StartStandIn("tunedesk.exe");
  ServeList({{.fname = "kor.dll", .content = newModule, .fver = "1.0.0.9", .packed = true}});

  const CRuvexLiveUpdateApp::Outcome outcome = CRuvexLiveUpdateApp().Run(kArguments);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(boxes.Boxes().empty());
  // deferred holds the work done after the window. The module in use is replaced there, not during
  // the run.
  ASSERT_TRUE(outcome.summary && outcome.deferred);
  EXPECT_EQ(outcome.summary->end, update::RunEnd::Updated);
  EXPECT_TRUE(agent.waitForExit(0));
  EXPECT_TRUE(mainProgram.waitForExit(0));
  ASSERT_EQ(outcome.deferred->installed.size(), 1u);
  EXPECT_EQ(testsupport::readFile(Installed("kor.dll")), newModule);
  EXPECT_EQ(VersionRow("kor.dll"),
            std::vector<std::string>{"kor.dll|" + std::to_string(newModule.size()) + "|2024-07-01|1.0.0.9|FILE"});
  EXPECT_EQ(CEnvConfig(std::string(kInstallDir) + "\\env.conf").GetProgVer(), "1.0.0.9");
  EXPECT_TRUE(outcome.agentRestarted);
  EXPECT_EQ(testsupport::waitForReport(Installed("sentinel.exe.report")), "C:\\Teskarun\\sentinel.exe\n");
  // No file with the download or unpack suffix remains beside the installed ones.
  EXPECT_TRUE(LeftBeside().empty());
  // The mutex went with the program: the next updater runs.
  EXPECT_EQ(CRuvexLiveUpdateApp().Run(kArguments).exitCode, 0);
}

TEST_F(UpdaterProgram, WithAnUpdateKeyAnUnsignedListIsRefusedAndTheUserToldWhy) {
  // A public key in InstallDir makes a signature required. No .sig path is answered, so the
  // fixture replies 404 and the list is refused.
  testsupport::writeFile(Installed("update_key.pem"), update::GenerateUpdateKeyPair().publicKeyPem);
  platform::ProcessHandle& agent = StartStandIn("sentinel.exe");
  ServeList({{.fname = "tunedesk.exe", .content = "unsigned program"}});

  const CRuvexLiveUpdateApp::Outcome outcome = CRuvexLiveUpdateApp().Run(kArguments);
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, update::IDS_LIST_NOT_TRUSTED);
  EXPECT_EQ(boxes.Boxes()[0].captionId, common::IDS_MESSAGE_CAPTION);
  EXPECT_FALSE(boxes.Boxes()[0].text.empty());
  // The refused list changes nothing: no file is installed and the agent keeps running.
  EXPECT_FALSE(fs::exists(Installed("tunedesk.exe")));
  EXPECT_FALSE(outcome.agentRestarted);
  EXPECT_FALSE(agent.waitForExit(0));
}

TEST_F(UpdaterProgram, ASecondUpdaterEndsAtOnceWithCodeOne) {
  // This process holds the updater's named mutex, as an updater already running would.
  std::optional<platform::NamedMutex> first = platform::NamedMutex::create(CRuvexLiveUpdateApp::kMutexName, false);
  ASSERT_TRUE(first);
  // A zero timeout takes the mutex without waiting.
  ASSERT_EQ(first->wait(0), platform::NamedMutex::WaitResult::Acquired);
  ServeList({{.fname = "tunedesk.exe", .content = "x"}});
  const CRuvexLiveUpdateApp::Outcome outcome = CRuvexLiveUpdateApp().Run(kArguments);
  EXPECT_EQ(outcome.exitCode, CRuvexLiveUpdateApp::kAnotherInstanceExitCode);
  EXPECT_FALSE(outcome.summary);
  // The server saw no request, so the instance check comes before the list is fetched.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(UpdaterProgram, WithoutItsLanguageModuleOrWithBrokenSettingsItEndsBeforeAnyUpdate) {
  ServeList({{.fname = "tunedesk.exe", .content = "x"}});
  // Text that does not follow the settings format.
  testsupport::writeFile(Installed("env.conf"), "this is = not\nthe settings file\n");
  const CRuvexLiveUpdateApp::Outcome broken = CRuvexLiveUpdateApp().Run(kArguments);
  EXPECT_EQ(broken.exitCode, 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, update::IDS_UPDATE_FAILED);
  // The settings file is not rewritten from nothing.
  EXPECT_EQ(testsupport::readFile(Installed("env.conf")), "this is = not\nthe settings file\n");

  // For the second case the module is removed. The box then carries the literal text checked below
  // and an empty caption.
  fs::remove(Installed("kor.dll"));
  const CRuvexLiveUpdateApp::Outcome missing = CRuvexLiveUpdateApp().Run(kArguments);
  EXPECT_EQ(missing.exitCode, 0);
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].text, "resource not founded11111111111");
  EXPECT_EQ(boxes.Boxes()[1].caption, "");
  // Requests accumulate over both runs, so neither run fetched the list.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(Installed("tunedesk.exe")));
}

}  // namespace
}  // namespace updatetest
