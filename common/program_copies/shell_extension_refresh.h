#pragma once
// Installation of the shell extension TeskarShellEx.dll: a newer copy left in InstallDir by the
// installer or the updater replaces the one in the system folder and is registered there.
#include <string>

namespace common {

constexpr const char* kShellExtensionName = "TeskarShellEx.dll";
constexpr const char* kShellExtensionClassId = "{DFB7C148-29E2-4E16-A04C-E0216EFF434B}";

// Outcomes of an in-process (un)registration.
enum class ServerRegistration {
  Registered = 0,
  NoPath = 1,
  OleFailed = 2,  // kept for the record: there is no OLE to fail here
  NotLoaded = 3,
  NoEntryPoint = 4,  // no DllRegisterServer (DllUnregisterServer)
  ServerFailed = 5,  // the entry point reported failure
};

// Loads the module with its own folder first in the search order, calls DllRegisterServer (or
// DllUnregisterServer) and unloads it.
ServerRegistration RegisterInProcessServer(const std::string& modulePath, bool unregister = false);

// What the refresh did, for tests and the curious; start-up ignores it.
struct ShellExtensionRefresh {
  bool pending = false;        // InstallDir held a copy to install
  std::string movedAsidePath;  // where the installed copy went, empty when there was none
  bool installed = false;      // the new copy lies in the system folder
  bool sourceRemoved = false;
};

// The refresh of start-up:
//  1. nothing when InstallDir\TeskarShellEx.dll does not exist;
//  2. an installed <system folder>\TeskarShellEx.dll is unregistered (regsvr32 /u /s below version
//     code 4, else RemoveControlByName of OCCACHE.DLL when that exists), moved aside to
//     TeskarShellEx.dll.<local time %Y%m%d%H%M%S> and that file scheduled for deletion at restart;
//     when it cannot be moved aside the refresh stops, leaving InstallDir's copy for the next start;
//  3. InstallDir's copy is copied over the installed path, registered (regsvr32 /s below version
//     code 4, else in-process) and deleted; when the copy fails it stays for the next start.
ShellExtensionRefresh RefreshShellExtension(const std::string& installDir);

}  // namespace common
