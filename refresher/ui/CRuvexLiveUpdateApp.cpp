/*
 * Runs the updater one instance at a time. Run takes a named mutex without waiting, loads the
 * program's resources from the install folder, hands over to RunWithResources, then unsets the
 * resource module and releases the mutex. RunWithResources creates the settings singleton, builds
 * UpdateSettings from resource texts and the stored key, and shows the dialog over an UpdateRun.
 * Deferred work, and an agent restart when the summary asks for one, follow only when the dialog
 * yields a summary.
 */
#include "refresher/ui/CRuvexLiveUpdateApp.h"

#include <exception>
#include <memory>

#include "common/env_config/EnvConfig.h"
#include "common/message_box.h"
#include "common/resources/resource_loading.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/windows_path.h"
#include "refresher/ui/CRuvexLiveUpdateDlg.h"
#include "refresher/update/update.h"

namespace refresher {
namespace {

// The folder the program was given, as the module loader and every path below expect it.
std::string InstallDirOf(const std::vector<std::string>& arguments) {
  // Argument 1 is the install folder; when it is absent or empty, platform::installDir() is used.
  // Trailing separators are dropped, so "C:\x\" becomes "C:\x".
  if (arguments.size() > 1 && !arguments[1].empty()) return platform::withoutTrailingSeparator(arguments[1]);
  return platform::installDir();
}

void ShowResourceBox(int textId, unsigned style) {
  common::MessageBoxes().ShowResource(textId, common::IDS_MESSAGE_CAPTION, style);
}

}  // namespace

CRuvexLiveUpdateApp::Outcome CRuvexLiveUpdateApp::Run(const std::vector<std::string>& arguments) {
  Outcome outcome;
  std::optional<platform::NamedMutex> mutex = platform::NamedMutex::create(kMutexName, false);
  if (!mutex) {
    common::MessageBoxes().Show("CreateMutex error", "", common::MB_OK | common::MB_ICONERROR);
    outcome.exitCode = kAnotherInstanceExitCode;
    return outcome;
  }
  // wait(0) returns at once. An abandoned mutex is taken over just like a free one; any other
  // result means another instance holds it.
  const platform::NamedMutex::WaitResult taken = mutex->wait(0);
  if (taken != platform::NamedMutex::WaitResult::Acquired && taken != platform::NamedMutex::WaitResult::Abandoned) {
    outcome.exitCode = kAnotherInstanceExitCode;
    return outcome;
  }

  const std::string installDir = InstallDirOf(arguments);
  // When the resources fail to load, nothing runs and the default outcome is returned, but the
  // mutex is still released.
  if (common::LoadProgramResources(common::SuiteProgram::Refresher, installDir)) {
    outcome = RunWithResources(installDir);
    common::SetCurrentResourceModule(nullptr);
  }
  mutex->release();
  return outcome;
}

CRuvexLiveUpdateApp::Outcome CRuvexLiveUpdateApp::RunWithResources(const std::string& installDir) {
  Outcome outcome;
  CEnvConfig* config = nullptr;
  try {
    config = &CEnvConfig::CreateInstance(installDir, kEnvConfigName);
  } catch (const std::exception&) {
    // A settings file that cannot be parsed would be rewritten from nothing: no update runs.
    ShowResourceBox(update::IDS_UPDATE_FAILED, common::MB_OK | common::MB_ICONERROR);
    return outcome;
  }

  update::UpdateSettings settings{.installDir = installDir,
                                  .listUrl = common::ResourceText(update::IDS_LIST_URL),
                                  .listAgent = common::ResourceText(update::IDS_LIST_AGENT),
                                  .key = update::ReadUpdateKey(installDir)};
  update::UpdateRun run(std::move(settings), *config);
  {
    // The block ends the dialog's life before the deferred work and its message boxes run; the
    // summary is taken from the dialog first.
    CRuvexLiveUpdateDlg window(run);
    window.exec();
    outcome.summary = window.Summary();
  }

  if (outcome.summary) {
    // release unsets the current module and reports success. reload loads the module again from
    // the install folder, which the lambda captures by value.
    update::LanguageModuleHooks languageModule{
        .release =
            [] {
              common::SetCurrentResourceModule(nullptr);
              return true;
            },
        .reload =
            [installDir] {
              common::SetCurrentResourceModule(common::ResourceModule::Load(
                  common::ResourceModulePath(common::SuiteProgram::Refresher, installDir)));
            }};
    outcome.deferred = update::CompleteDeferredWork(installDir, outcome.summary->deferred, *config, languageModule);
    // Each failure gets its own box: an unrecorded result, and settings that were not written.
    if (!outcome.deferred->recorded) ShowResourceBox(update::IDS_UPDATE_FAILED, common::MB_OK | common::MB_ICONERROR);
    if (!outcome.deferred->settingsWritten)
      ShowResourceBox(update::IDS_SETTINGS_NOT_WRITTEN, common::MB_OK | common::MB_ICONERROR);
    if (outcome.summary->restartAgent) {
      // A restart happens only when the summary asks for one, and a failed restart is only
      // reported as information.
      outcome.agentRestarted = update::RestartAgent(installDir);
      if (!outcome.agentRestarted)
        ShowResourceBox(update::IDS_CANNOT_START, common::MB_OK | common::MB_ICONINFORMATION);
    }
  }
  // Reached on every return past the singleton's creation.
  CEnvConfig::DestroyInstance();
  return outcome;
}

}  // namespace refresher
