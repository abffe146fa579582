/*
 * Finishes the replacements that could not happen during the run. It looks up each of three
 * modules by name, tries to replace its file, and sorts its entry into installed or kept. Only if
 * something was installed does it record those entries in both protected databases, raise the held
 * versions and save env.conf. RestartAgent starts the agent program separately.
 */
#include "refresher/update/deferred_work.h"

#include <algorithm>
#include <array>
#include <exception>

#include "common/env_config/EnvConfig.h"
#include "common/program_copies/shell_extension_refresh.h"
#include "common/protected_db/protected_db.h"
#include "common/system/windows_version.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/windows_path.h"
#include "refresher/update/version_database.h"

namespace update {
namespace {

constexpr std::string_view kLanguageModule = "KOR.DLL";
constexpr std::string_view kAgentLanguageModule = "TRAY_KOR.DLL";
constexpr std::string_view kShellExtension = "TESKARSHELLEX.DLL";
// Version codes 1 to 3 are the 95 family, which has no registration of the extension by the updater.
constexpr int kLastWindows9xCode = 3;

// The name match ignores case, and only the first matching entry counts; any later duplicate is
// ignored.
const DeferredModule* Waiting(const std::vector<DeferredModule>& deferred, std::string_view name) {
  for (const DeferredModule& module : deferred)
    if (platform::equalsIgnoringCase(module.entry.fname, name)) return &module;
  return nullptr;
}

bool ReplaceShellExtension(const std::string& installDir, const DeferredModule& module) {
  const std::string inInstallDir = platform::joinPath(installDir, common::kShellExtensionName);
  if (PlaceFile(module.downloadedPath, inInstallDir, module.entry.type) != FileOutcome::Installed) return false;
  const int versionCode = common::WindowsVersionCode();
  // Version codes 1 to 3 stop after the file is placed. Any other code, including 0, goes on to
  // the registering refresh, whose result decides the outcome.
  if (versionCode >= 1 && versionCode <= kLastWindows9xCode) return true;
  return common::RefreshShellExtension(installDir).installed;
}

}  // namespace

DeferredOutcome CompleteDeferredWork(const std::string& installDir, const std::vector<DeferredModule>& deferred,
                                     CEnvConfig& config, const LanguageModuleHooks& languageModule) {
  DeferredOutcome outcome;
  const auto settle = [&outcome](const DeferredModule& module, bool replaced) {
    (replaced ? outcome.installed : outcome.kept).push_back(module.entry);
  };

  if (const DeferredModule* module = Waiting(deferred, kLanguageModule)) {
    bool replaced = false;
    // With no release hook the file is replaced directly. A release that returns false leaves
    // kor.dll as it is, counts the module as kept and skips reload. reload runs whether or not the
    // placement succeeded.
    if (!languageModule.release || languageModule.release()) {
      replaced = PlaceFile(module->downloadedPath, InstalledPath(installDir, module->entry), module->entry.type) ==
                 FileOutcome::Installed;
      if (languageModule.reload) languageModule.reload();
    }
    settle(*module, replaced);
  }
  if (const DeferredModule* module = Waiting(deferred, kAgentLanguageModule))
    settle(*module, PlaceFile(module->downloadedPath, InstalledPath(installDir, module->entry), module->entry.type) ==
                        FileOutcome::Installed);
  if (const DeferredModule* module = Waiting(deferred, kShellExtension))
    settle(*module, ReplaceShellExtension(installDir, *module));

  // With nothing installed, neither the databases nor env.conf are touched, so recorded and
  // settingsWritten stay true.
  if (outcome.installed.empty()) return outcome;
  // Recorded in list order, like the files of the run.
  std::vector<VersionEntry> inListOrder;
  // The order follows the deferred list, not the order of the lookups above. For example, deferred
  // [TRAY_KOR.DLL, KOR.DLL], both installed, is recorded as TRAY_KOR.DLL and then KOR.DLL.
  for (const DeferredModule& module : deferred)
    if (std::find(outcome.installed.begin(), outcome.installed.end(), module.entry) != outcome.installed.end())
      inListOrder.push_back(module.entry);
  try {
    // A throw from opening, recording or saving lands in the catch. The configuration database is
    // saved before the version database, so a failing second save may leave the first already
    // written.
    common::CProtectedDB versionDb(VersionDatabasePath(installDir), true);
    common::CProtectedDB configurationDb(ConfigurationDatabasePath(installDir), true);
    RecordInstalledEntries(versionDb.Database(), configurationDb.Database(), inListOrder);
    configurationDb.Save();
    versionDb.Save();
  } catch (const std::exception& error) {
    outcome.recorded = false;
    outcome.detail = error.what();
  }
  // The versions are raised even when recording failed; the two results are reported separately.
  HeldVersions versions(config);
  for (const VersionEntry& entry : inListOrder) versions.Raise(entry);
  outcome.settingsWritten = config.Save();
  return outcome;
}

bool RestartAgent(const std::string& installDir) {
  // Quoted, so a folder with blanks can never be taken for a shorter program path.
  return bool(platform::startProcess("\"" + platform::joinPath(installDir, "sentinel.exe") + "\""));
}

}  // namespace update
