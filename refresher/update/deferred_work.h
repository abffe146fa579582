#pragma once
// What the live updater does after its window has closed: the modules that were in use during the
// run replace their files, they are recorded like the other installed files, and the agent starts
// again.
//
//   KOR.DLL        renamed over InstallDir\kor.dll once the updater has let go of its own copy
//   TRAY_KOR.DLL   renamed over InstallDir\tray_kor.dll
//   TESKARSHELLEX.DLL
//                  on the NT family: put into InstallDir and installed from there into the system
//                  folder as tunedesk's start-up installs it (the old one unregistered, moved aside
//                  and deleted at the next restart, the new one registered); on the 95 family:
//                  renamed over InstallDir\TeskarShellEx.dll, nothing registered
//
// A module whose file cannot be replaced keeps the old file; its download stays beside it and it is
// not recorded.
#include <functional>
#include <string>
#include <vector>

#include "refresher/update/update_run.h"

class CEnvConfig;

namespace update {

struct DeferredOutcome {
  std::vector<VersionEntry> installed;  // recorded (when recorded is true)
  std::vector<VersionEntry> kept;       // their files could not be replaced
  bool recorded = true;                 // false: the databases could not be written (text 5144)
  bool settingsWritten = true;          // false: env.conf could not take the raised versions (text 5374)
  std::string detail;
};

// The updater's own language module: release it before kor.dll is replaced (false: it is still in
// use, and kor.dll stays), and load it again afterwards.
struct LanguageModuleHooks {
  std::function<bool()> release;
  std::function<void()> reload;
};

// The deferred replacements in the order above, then the recording of what was installed, the
// raised versions and env.conf.
DeferredOutcome CompleteDeferredWork(const std::string& installDir, const std::vector<DeferredModule>& deferred,
                                     CEnvConfig& config, const LanguageModuleHooks& languageModule);

// Starts InstallDir\sentinel.exe without arguments; false when it cannot be started.
bool RestartAgent(const std::string& installDir);

}  // namespace update
