#pragma once
// What TeskarShellEx.dll writes into the registry when it is registered.
#include "platform/well_known_keys.h"

namespace shellext {

// The class identifier of the extension, as the installer names it.
constexpr const char* kClassId = "{DFB7C148-29E2-4E16-A04C-E0216EFF434B}";
constexpr const char* kDescription = "Teskarun shell extension";

// Under HKEY_CLASSES_ROOT: the class (its InprocServer32 default value is the module's own Windows
// path) and the context-menu handler of every file type that names it.
constexpr const char* kClassKey = "CLSID\\{DFB7C148-29E2-4E16-A04C-E0216EFF434B}";
constexpr const char* kServerKey = "CLSID\\{DFB7C148-29E2-4E16-A04C-E0216EFF434B}\\InprocServer32";
constexpr const char* kHandlerKey = "*\\shellex\\ContextMenuHandlers\\TeskarShellEx";
// Under HKEY_LOCAL_MACHINE: the list of approved shell extensions, one value per class identifier.
constexpr const char* kApprovedKey = platform::keys::kShellExtensionsApproved;

}  // namespace shellext
