#include "common/program_copies/shell_extension_refresh.h"

#include <ctime>
#include <optional>

#include "common/protected_db/working_folders.h"
#include "common/system/windows_version.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "platform/processes.h"
#include "platform/shell_folders.h"

namespace common {
namespace {

// Below this Windows version code (the 95 family) modules are (un)registered by regsvr32.
constexpr int kFirstInProcessVersionCode = 4;
constexpr int kRegsvr32WaitMs = 1000;

void RunRegsvr32(const std::string& switches, const std::string& modulePath) {
  // "regsvr32.exe " and a blank before the switches, as the command line has always been written.
  platform::StartResult run = platform::startProcess("regsvr32.exe  " + switches + " \"" + modulePath + "\"");
  if (run) run.process.waitForExit(kRegsvr32WaitMs);
}

void Unregister(const std::string& installedPath, int versionCode) {
  if (versionCode < kFirstInProcessVersionCode) {
    RunRegsvr32("/u /s", installedPath);
    return;
  }
  // The ActiveX control cache forgets the control; without that module nothing happens.
  const std::optional<platform::Library> cache = platform::Library::load("OCCACHE.DLL");
  if (!cache) return;
  if (auto* removeControl = cache->function<platform::RemoveControlByNameFunction>("RemoveControlByName"))
    removeControl(installedPath.c_str(), kShellExtensionClassId, nullptr, 1, 1);
}

void Register(const std::string& installedPath, int versionCode) {
  if (versionCode < kFirstInProcessVersionCode)
    RunRegsvr32("/s", installedPath);
  else
    RegisterInProcessServer(installedPath);
}

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  return stamp;
}

}  // namespace

ServerRegistration RegisterInProcessServer(const std::string& modulePath, bool unregister) {
  if (modulePath.empty()) return ServerRegistration::NoPath;
  const std::optional<platform::Library> module = platform::Library::load(modulePath);
  if (!module) return ServerRegistration::NotLoaded;
  const std::optional<int32_t> result = module->call(unregister ? "DllUnregisterServer" : "DllRegisterServer");
  if (!result) return ServerRegistration::NoEntryPoint;
  return *result < 0 ? ServerRegistration::ServerFailed : ServerRegistration::Registered;
}

ShellExtensionRefresh RefreshShellExtension(const std::string& installDir) {
  ShellExtensionRefresh refresh;
  const std::string source = common::JoinPath(installDir, kShellExtensionName);
  if (!platform::fileExists(source)) return refresh;
  refresh.pending = true;

  const int versionCode = common::WindowsVersionCode();
  const std::string installed = common::JoinPath(platform::systemDirectory(), kShellExtensionName);
  if (platform::fileExists(installed)) {
    Unregister(installed, versionCode);
    const std::string movedAside = installed + "." + LocalTimeStamp();
    if (!platform::moveFile(installed, movedAside)) return refresh;
    if (!platform::fileExists(movedAside)) return refresh;
    refresh.movedAsidePath = movedAside;
    // The old module may still be loaded by the shell: it goes when the machine restarts.
    platform::deleteAtRestart(movedAside);
  }

  // A copy that did not arrive keeps its source for the next start instead of losing it.
  refresh.installed = platform::copyFile(source, installed, false);
  if (!refresh.installed) return refresh;
  // A module of the suite like its programs, whatever permissions its copy in InstallDir came with.
  platform::giveProgramPermissions(installed);
  Register(installed, versionCode);
  refresh.sourceRemoved = platform::deleteFile(source);
  return refresh;
}

}  // namespace common
