// tunedesk's start-up on a temporary machine: the language module, one instance, the live updater,
// the shell extension, env.conf and the start page.
#include <regex>

#include "common/env_config/EnvConfig.h"
#include "common/message_box.h"
#include "common/program_copies/shell_extension_refresh.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "shellext/shell_extension.h"
#include "tests/app_startup/tunedesk_installation.h"
#include "tunedesk/app/CRuvexApp.h"
#include "tunedesk/app/start_page.h"
#include "tunedesk/app/tunedesk_context.h"

namespace {

using app::CRuvexApp;
using apptest::fs::path;
using testsupport::readFile;
using testsupport::writeFile;

// Each test gets the temporary installation plus refresher.exe in InstallDir, so the live-updater
// step has a program to copy and start. Tests that need it absent remove it first.
class Startup : public apptest::TunedeskInstallation {
 protected:
  void SetUp() override {
    TunedeskInstallation::SetUp();
    InstallStandIn("refresher.exe");
  }

  // Host path of the extension in the system folder; BuiltShellExtension returns the built
  // binary's bytes so that contents can be compared.
  path InstalledShellExtension() const { return HostSystemDir() / "TeskarShellEx.dll"; }
  static std::string BuiltShellExtension() { return readFile(SHELL_EXTENSION); }

  // One application object per test. Run returns only an exit code, while Start also reports the
  // chosen start page.
  CRuvexApp tunedesk;
};

// The first argument is read as atoi reads it. "8th" gives 8 and " 9" gives 9, because leading
// spaces are skipped. "spyware" and "" give 0, which falls back to the spyware page, as do 5, 7,
// 10 and -2. With no argument at all the page is also the spyware page.
TEST(StartPage, FromTheFirstArgument) {
  const std::pair<std::optional<std::string>, app::Page> cases[] = {
      {std::nullopt, app::kSpywarePage}, {"1", app::kSpywarePage},       {"2", app::kOptimizationPage},
      {"3", app::kSpywareImportPage},    {"4", app::kSettingsPage},      {"5", app::kSpywarePage},
      {"6", app::kCleaningPage},         {"7", app::kSpywarePage},       {"8", app::kVirusPage},
      {"9", app::kSecureDeletePage},     {"10", app::kSpywarePage},      {"0", app::kSpywarePage},
      {"-2", app::kSpywarePage},         {"spyware", app::kSpywarePage}, {"", app::kSpywarePage},
      {"8th", app::kVirusPage},          {" 9", app::kSecureDeletePage},  // read as atoi reads it
  };
  // Streaming the argument, or "(none)", tells which case failed.
  for (const auto& [argument, page] : cases)
    EXPECT_EQ(app::StartPageFromArgument(argument), page) << argument.value_or("(none)");
}

// Without kor.dll, start-up shows one error box with fixed text and an empty caption, returns 0
// and stops before copying the live updater.
TEST_F(Startup, MissingLanguageModuleEndsWithItsMessageAndExitCodeZero) {
  apptest::fs::remove(HostInstallDir() / "kor.dll");
  EXPECT_EQ(tunedesk.Run({ProgramPath()}), 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Resource file not founded.");
  EXPECT_EQ(boxes.Boxes()[0].caption, "");
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONERROR);
  // It ended there: the live updater was not touched.
  EXPECT_FALSE(apptest::fs::exists(HostWindowsDir() / "refresher.exe"));
}

// An older copy is put in place first, so equal contents prove it was overwritten. The copy is
// started with its own Windows-folder path as argv[0] and the install folder as its only argument.
TEST_F(Startup, CopiesTheLiveUpdaterToTheWindowsFolderAndStartsTheCopy) {
  writeFile(HostWindowsDir() / "refresher.exe", "an older copy");
  const CRuvexApp::StartOutcome outcome = tunedesk.Start({ProgramPath(), "9"});
  EXPECT_FALSE(outcome.exitCode);
  EXPECT_EQ(outcome.startPage, app::kSecureDeletePage);
  EXPECT_EQ(readFile(HostWindowsDir() / "refresher.exe"), readFile(APP_STAND_IN));
  const std::vector<std::string> arguments = StandInArguments(HostWindowsDir() / "refresher.exe");
  EXPECT_EQ(arguments, (std::vector<std::string>{"C:\\windows\\refresher.exe", "C:\\Teskarun"}));
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(app::Context().installDir, "C:\\Teskarun");
  EXPECT_EQ(app::Context().commonCaption, common::ResourceText(4997));
}

// Without refresher.exe in InstallDir, the old copy in the Windows folder is deleted and one
// information box appears (text 5073, caption 4997). Start-up still goes on, as the EnvConfig
// instance shows.
TEST_F(Startup, WithoutALiveUpdaterNothingIsStartedAndStartUpGoesOn) {
  apptest::fs::remove(HostInstallDir() / "refresher.exe");
  writeFile(HostWindowsDir() / "refresher.exe", "an older copy");
  const CRuvexApp::StartOutcome outcome = tunedesk.Start({ProgramPath()});
  EXPECT_FALSE(outcome.exitCode);
  EXPECT_EQ(outcome.startPage, app::kSpywarePage);
  EXPECT_FALSE(apptest::fs::exists(HostWindowsDir() / "refresher.exe"));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, common::ResourceText(5073));
  EXPECT_EQ(boxes.Boxes()[0].caption, common::ResourceText(4997));
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONINFORMATION);
  EXPECT_TRUE(CEnvConfig::HasInstance());
}

// A waiting extension in InstallDir replaces the installed one, which is renamed with a 14-digit
// suffix and scheduled for removal at restart.
TEST_F(Startup, InstallsANewerShellExtension) {
  apptest::fs::copy_file(SHELL_EXTENSION, HostInstallDir() / "TeskarShellEx.dll");
  writeFile(InstalledShellExtension(), "the installed extension");
  tunedesk.Start({ProgramPath()});

  // The installed one moved aside under the time of day and goes at the next restart.
  std::vector<path> movedAside;
  for (const auto& entry : apptest::fs::directory_iterator(HostSystemDir()))
    if (std::regex_match(entry.path().filename().string(), std::regex(R"(TeskarShellEx\.dll\.\d{14})")))
      movedAside.push_back(entry.path());
  ASSERT_EQ(movedAside.size(), 1u);
  EXPECT_EQ(readFile(movedAside[0]), "the installed extension");
  std::vector<uint8_t> pendingData;
  uint32_t type = 0;
  platform::HKEY sessionManager = nullptr;
  // The pending operations are read from Session Manager as raw bytes and searched for the moved
  // file's name under system32.
  ASSERT_EQ(platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                                   platform::KEY_READ, &sessionManager),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegQueryValueEx(sessionManager, "PendingFileRenameOperations", &type, &pendingData),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(sessionManager);
  const std::string pendingText(pendingData.begin(), pendingData.end());
  EXPECT_NE(pendingText.find("system32\\" + movedAside[0].filename().string()), std::string::npos) << pendingText;

  // The new one is in place, registered there, and gone from InstallDir.
  EXPECT_EQ(readFile(InstalledShellExtension()), BuiltShellExtension());
  // The default value of the server key must now name the copy in the system folder.
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CLASSES_ROOT, shellext::kServerKey, ""),
            "C:\\windows\\system32\\TeskarShellEx.dll");
  EXPECT_FALSE(apptest::fs::exists(HostInstallDir() / "TeskarShellEx.dll"));
}

// With nothing waiting in InstallDir, the installed file keeps its content, nothing is moved aside
// and no server key is written.
TEST_F(Startup, WithoutAWaitingShellExtensionTheSystemFolderIsNotTouched) {
  writeFile(InstalledShellExtension(), "the installed extension");
  tunedesk.Start({ProgramPath()});
  EXPECT_EQ(readFile(InstalledShellExtension()), "the installed extension");
  for (const auto& entry : apptest::fs::directory_iterator(HostSystemDir()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("TeskarShellEx.dll.")) << entry.path();
  EXPECT_FALSE(platform::RegReadString(platform::HKEY_CLASSES_ROOT, shellext::kServerKey, ""));
}

// The cases make either the move aside or the copy in fail once. In both cases the refresh must
// report pending without installed, keep the built file in InstallDir and leave the server key
// unwritten.
TEST_F(Startup, AShellExtensionThatCannotBeInstalledWaitsForTheNextStart) {
  using platform::faults::FileOperation;
  struct Case {
    FileOperation failing;
    long error;
    const char* installedAfter;  // the content of the installed path afterwards; nullptr: none
  };
  // Locked: it stays where it was (unregistered). A copy that does not arrive: the old one is aside.
  const Case cases[] = {{FileOperation::Move, platform::ERROR_SHARING_VIOLATION, "the installed extension"},
                        {FileOperation::Copy, platform::ERROR_DISK_FULL, nullptr}};
  // Both files are rewritten for each case, because an earlier case may have moved or removed
  // them.
  for (const Case& c : cases) {
    testsupport::writeFile(HostInstallDir() / "TeskarShellEx.dll", BuiltShellExtension());
    testsupport::writeFile(InstalledShellExtension(), "the installed extension");
    platform::faults::failNext(c.failing, c.error);
    // RefreshShellExtension is called directly, and the fault is cleared straight afterwards so no
    // later file operation fails.
    const common::ShellExtensionRefresh refresh = common::RefreshShellExtension(kInstallDir);
    platform::faults::clearFaults();
    EXPECT_TRUE(refresh.pending);
    EXPECT_FALSE(refresh.installed);
    EXPECT_EQ(readFile(HostInstallDir() / "TeskarShellEx.dll"), BuiltShellExtension());
    if (c.installedAfter)
      EXPECT_EQ(readFile(InstalledShellExtension()), c.installedAfter);
    else
      EXPECT_FALSE(apptest::fs::exists(InstalledShellExtension()));
    EXPECT_FALSE(platform::RegReadString(platform::HKEY_CLASSES_ROOT, shellext::kServerKey, ""));
    // Removes moved-aside files so the next case starts with a clean system folder.
    for (const auto& entry : apptest::fs::directory_iterator(HostSystemDir()))
      if (entry.path().filename().string().starts_with("TeskarShellEx.dll.")) apptest::fs::remove(entry.path());
  }
}

// The parser's text is captured first by constructing CEnvConfig directly. Run must then show
// exactly that text, with caption 4997 from kor.dll, and leave neither an EnvConfig instance nor a
// current resource module.
TEST_F(Startup, AnUnknownKeyInEnvConfShowsTheParsersTextAndEnds) {
  WriteEnvConf("CHECK = \"\"\r\nSPEED = \"fast\"\r\n");
  std::string parserText;
  try {
    CEnvConfig((HostInstallDir() / "env.conf").string());
  } catch (const std::exception& error) {
    parserText = error.what();
  }
  // Guards against a parse that didn't fail, which would make the comparison below meaningless.
  ASSERT_FALSE(parserText.empty());

  EXPECT_EQ(tunedesk.Run({ProgramPath()}), 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, parserText);
  EXPECT_EQ(boxes.Boxes()[0].caption,
            common::ResourceModule::Load((HostInstallDir() / "kor.dll").string())->Text(4997));
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONERROR);
  EXPECT_FALSE(CEnvConfig::HasInstance());
  EXPECT_FALSE(common::CurrentResourceModule());
}

// A window of class "#32770" is titled with resource text 5141. The module is loaded only to read
// that title and is then unset, so Start begins without one.
TEST_F(Startup, ASecondStartAsksTheFirstToComeForwardAndDoesNothingElse) {
  common::SetCurrentResourceModule(common::ResourceModule::Load((HostInstallDir() / "kor.dll").string()));
  auto firstWindow = platform::MessageWindow::create("#32770", common::ResourceText(5141));
  ASSERT_TRUE(firstWindow);
  common::SetCurrentResourceModule(nullptr);

  // The second start returns 0 and the first window eventually receives WM_TESKAR_BRING_TO_FRONT.
  // The updater is not copied, no EnvConfig is created and no box is shown.
  const CRuvexApp::StartOutcome outcome = tunedesk.Start({ProgramPath(), "8"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(testsupport::eventually([&] {
    for (const platform::PostedMessage& message : firstWindow->takeMessages())
      if (message.message == platform::WM_TESKAR_BRING_TO_FRONT) return true;
    return false;
  }));
  EXPECT_FALSE(apptest::fs::exists(HostWindowsDir() / "refresher.exe"));
  EXPECT_FALSE(CEnvConfig::HasInstance());
  EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
