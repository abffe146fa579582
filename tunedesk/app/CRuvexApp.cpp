/*
 * Runs tunedesk from start to end. Run calls Start, which loads the language module from
 * InstallDir, looks for a running window by its title, fills Context, starts the refresher and the
 * shell extension and creates the env.conf record. If Start sets an exit code, Run ends there;
 * otherwise it opens the main window. Either way Run then calls ExitInstance. Any exception is
 * caught in Run and shown in a box, and the exit code stays 0.
 */
#include "tunedesk/app/CRuvexApp.h"

#include <exception>

#include "common/env_config/EnvConfig.h"
#include "common/install_dir.h"
#include "common/message_box.h"
#include "common/program_copies/refresher_refresh.h"
#include "common/program_copies/shell_extension_refresh.h"
#include "common/protected_db/working_folders.h"
#include "common/resources/resource_loading.h"
#include "common/resources/resource_module.h"
#include "platform/messages.h"
#include "tunedesk/app/CRuvexDlg.h"
#include "tunedesk/app/page_pictures.h"
#include "tunedesk/app/tunedesk_context.h"

namespace app {
namespace {

constexpr const char* kEnvConfigName = "env.conf";

// The caption comes from Context, which Start fills only after the module has loaded and no
// running window was found.
void ShowStartFailure(const std::string& text) {
  common::MessageBoxes().Show(text, Context().commonCaption, common::MB_OK | common::MB_ICONERROR);
}

}  // namespace

// This is the same release that ends Run, so an object whose Start was called directly still frees
// the module and the record.
CRuvexApp::~CRuvexApp() { ExitInstance(); }

void CRuvexApp::ExitInstance() {
  CEnvConfig::DestroyInstance();
  common::SetCurrentResourceModule(nullptr);
}

CRuvexApp::StartOutcome CRuvexApp::Start(const std::vector<std::string>& arguments) {
  // With no arguments at all, the empty path goes to InstallDirFromProgramPath.
  const std::string installDir = common::InstallDirFromProgramPath(arguments.empty() ? std::string() : arguments[0]);

  // The language module lies beside the program, where the module search looks first.
  std::unique_ptr<common::ResourceModule> resources = common::ResourceModule::Load(
      common::JoinPath(installDir, common::ResourceModuleName(common::SuiteProgram::Tunedesk)));
  // Without the module no text can be read, so the box uses ResourceFailureText and no caption,
  // and the program ends with code 0.
  if (!resources) {
    common::MessageBoxes().Show(common::ResourceFailureText(common::SuiteProgram::Tunedesk), "",
                                common::MB_OK | common::MB_ICONERROR);
    return {.exitCode = 0};
  }
  common::SetCurrentResourceModule(std::move(resources));

  // One tunedesk at a time: a second start brings the first forward and ends.
  const std::string title = common::ResourceText(CRuvexDlg::IDS_MAIN_WINDOW_TITLE);
  // This drops the program's own path: {"C:\td\tunedesk.exe", "8", "/schedule"} gives {"8",
  // "/schedule"}, and no arguments give an empty list.
  const std::vector<std::string> commandLine(arguments.empty() ? arguments.end() : arguments.begin() + 1,
                                             arguments.end());
  const bool scheduledScan = ScheduledScanRequested(commandLine);
  // An empty title skips the search, so start-up goes on as the first instance.
  if (const platform::WindowHandle running =
          title.empty() ? platform::WindowHandle{} : platform::findWindow("", title)) {
    // A scheduled scan is not lost because the window is open already: that one starts it.
    if (scheduledScan) platform::postMessage(running, CRuvexDlg::WM_START_SCHEDULED_SCAN);
    platform::requestBringToFront(running);
    return {.exitCode = 0};
  }

  Context().commonCaption = common::ResourceText(IDS_MESSAGE_CAPTION);
  Context().installDir = installDir;

  // If the refresher fails to start, the user is only told; start-up still continues.
  if (!common::RefreshAndStartRefresher(installDir).started)
    common::MessageBoxes().Show(common::ResourceText(IDS_CANNOT_START), Context().commonCaption,
                                common::MB_OK | common::MB_ICONINFORMATION);
  common::RefreshShellExtension(installDir);

  // This comes last: an exception here reaches Run, and the main window never opens.
  CEnvConfig::CreateInstance(installDir, kEnvConfigName);
  // An empty exitCode tells Run to open the main window. arguments[1] is read only when it exists.
  return {.exitCode = std::nullopt,
          .startPage = StartPageFromArgument(arguments.size() > 1 ? std::optional(arguments[1]) : std::nullopt),
          .scheduledScan = scheduledScan};
}

int CRuvexApp::Run(const std::vector<std::string>& arguments) {
  int exitCode = 0;
  try {
    const StartOutcome outcome = Start(arguments);
    exitCode = outcome.exitCode ? *outcome.exitCode : RunMainWindow(outcome);
  } catch (const std::exception& error) {
    ShowStartFailure(error.what());
  } catch (...) {
    ShowStartFailure("critical fail");
  }
  ExitInstance();
  return exitCode;
}

int CRuvexApp::RunMainWindow(const StartOutcome& start) {
  CRuvexDlg mainWindow(Context().installDir);
  mainWindow.SetStartPage(start.startPage);
  if (start.scheduledScan) mainWindow.RequestScheduledScan();
  std::unique_ptr<CPagePictures> pictures;
  // This is made before exec. The worker's finished signal is queued to the window thread, so it
  // cannot arrive before the picture taker is connected.
  if (!pictureFolder_.empty()) pictures = std::make_unique<CPagePictures>(mainWindow, pictureFolder_);
  mainWindow.exec();
  // The result is 0 however the window was closed.
  return 0;
}

}  // namespace app
