#include "platform/registry.h"

#include <cstdint>

namespace platform {

// Predefined keys carry the Win32 handle values.
HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});
HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003});
HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(uintptr_t{0x80000004});
HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(uintptr_t{0x80000005});
HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(uintptr_t{0x80000006});

// First version: the hive store is being built; every call answers "not found" for now.
long RegOpenKeyEx(HKEY, const std::string&, uint32_t, HKEY* result) {
  if (result) *result = nullptr;
  return ERROR_FILE_NOT_FOUND;
}
long RegCreateKeyEx(HKEY, const std::string&, uint32_t, HKEY* result, bool* created) {
  if (result) *result = nullptr;
  if (created) *created = false;
  return ERROR_ACCESS_DENIED;
}
long RegEnumKeyEx(HKEY, uint32_t, std::string*) { return ERROR_NO_MORE_ITEMS; }
long RegEnumValue(HKEY, uint32_t, std::string*, uint32_t*, std::vector<uint8_t>*) {
  return ERROR_NO_MORE_ITEMS;
}
long RegQueryInfoKey(HKEY, RegKeyInfo* info) {
  if (info) *info = {};
  return ERROR_SUCCESS;
}
long RegQueryValueEx(HKEY, const std::string&, uint32_t*, std::vector<uint8_t>*) {
  return ERROR_FILE_NOT_FOUND;
}
long RegSetValueEx(HKEY, const std::string&, uint32_t, const void*, size_t) { return ERROR_ACCESS_DENIED; }
long RegDeleteValue(HKEY, const std::string&) { return ERROR_FILE_NOT_FOUND; }
long RegDeleteKey(HKEY, const std::string&) { return ERROR_FILE_NOT_FOUND; }
long RegCloseKey(HKEY) { return ERROR_SUCCESS; }

std::optional<std::string> RegReadString(HKEY, const std::string&, const std::string&) { return std::nullopt; }
std::optional<uint32_t> RegReadDword(HKEY, const std::string&, const std::string&) { return std::nullopt; }
long RegWriteString(HKEY, const std::string&, const std::string&, const std::string&, uint32_t) {
  return ERROR_ACCESS_DENIED;
}
long RegWriteDword(HKEY, const std::string&, const std::string&, uint32_t) { return ERROR_ACCESS_DENIED; }

std::string RegistryWriteRefusal() { return {}; }
std::string RegistryLastProblem() { return {}; }

RegistryBatch::RegistryBatch() = default;
RegistryBatch::~RegistryBatch() = default;
long RegistryBatch::Commit() {
  committed_ = true;
  return ERROR_SUCCESS;
}

}  // namespace platform
