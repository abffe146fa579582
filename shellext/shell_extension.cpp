// The registration exports of TeskarShellEx.dll. What the extension does inside a shell is not part of
// this machine's stand-in (there is no Explorer here); registering and unregistering it is.
#include "shellext/shell_extension.h"

#include <cstdint>
#include <string>

#include "platform/libraries.h"
#include "platform/registry.h"

#define SHELLEXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace platform;

int32_t registerClass() {
  const std::string modulePath = modulePathOf(reinterpret_cast<const void*>(&registerClass));
  if (modulePath.empty()) return SELFREG_E_CLASS;
  RegistryBatch batch;  // one save of each hive for the whole registration
  const long results[] = {
      RegWriteString(HKEY_CLASSES_ROOT, shellext::kClassKey, "", shellext::kDescription),
      RegWriteString(HKEY_CLASSES_ROOT, shellext::kServerKey, "", modulePath),
      RegWriteString(HKEY_CLASSES_ROOT, shellext::kServerKey, "ThreadingModel", "Apartment"),
      RegWriteString(HKEY_CLASSES_ROOT, shellext::kHandlerKey, "", shellext::kClassId),
      RegWriteString(HKEY_LOCAL_MACHINE, shellext::kApprovedKey, shellext::kClassId, shellext::kDescription),
  };
  const long saved = batch.Commit();
  for (long result : results)
    if (result != ERROR_SUCCESS) return SELFREG_E_CLASS;
  return saved == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// Gone already counts as removed, so unregistering twice succeeds as Windows modules do.
bool removed(long result) { return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND; }

int32_t unregisterClass() {
  RegistryBatch batch;
  bool ok = removed(RegDeleteKeyTree(HKEY_CLASSES_ROOT, shellext::kClassKey));
  ok = removed(RegDeleteKeyTree(HKEY_CLASSES_ROOT, shellext::kHandlerKey)) && ok;
  HKEY approved = nullptr;
  const long opened = RegOpenKeyEx(HKEY_LOCAL_MACHINE, shellext::kApprovedKey, KEY_SET_VALUE, &approved);
  if (opened == ERROR_SUCCESS) {
    ok = removed(RegDeleteValue(approved, shellext::kClassId)) && ok;
    RegCloseKey(approved);
  } else {
    ok = removed(opened) && ok;
  }
  ok = batch.Commit() == ERROR_SUCCESS && ok;
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

// Nothing may leave a C export as an exception: the caller is not C++.
SHELLEXT_EXPORT int32_t DllRegisterServer() {
  try {
    return registerClass();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

SHELLEXT_EXPORT int32_t DllUnregisterServer() {
  try {
    return unregisterClass();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}
