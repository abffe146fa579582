#pragma once
// The registry of the machine, with the meaning and error codes of the Win32 registry calls.
//
// The keys live in the prefix's hive files (Wine's text format): system.reg is HKEY_LOCAL_MACHINE,
// user.reg HKEY_CURRENT_USER (also HKEY_USERS\S-1-5-21-0-0-0-1000), userdef.reg HKEY_USERS\.Default.
// HKEY_CLASSES_ROOT is HKLM\Software\Classes, HKEY_CURRENT_CONFIG is
// HKLM\System\CurrentControlSet\Hardware Profiles\Current; symbolic link keys are followed.
// Each process loads a hive when first used and again whenever the file changed; every change is
// written at once under a lock file of the hive (or at the end of a RegistryBatch), through a
// temporary file renamed over the hive, so programs changing the registry together lose nothing.
// The lock files live in the suite's runtime folder of the prefix (platform/messages.h), not among
// the user's hives.
// Writing is refused (5) while a wineserver runs on the prefix: it would overwrite the files.
//
// Names and string data cross this API as UTF-8: string data is the text plus one NUL
// (REG_MULTI_SZ: each text NUL-terminated plus a final NUL). Inside, the hive keeps strings as
// UTF-16, as Wine does, so a hive round-trips losslessly. All calls are thread-safe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace platform {

using HKEY = struct RegistryKey*;  // opaque: never dereferenced, checked against the open handles

extern HKEY const HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_PERFORMANCE_DATA,
    HKEY_CURRENT_CONFIG, HKEY_DYN_DATA;

constexpr uint32_t REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_DWORD_BIG_ENDIAN = 5,
                   REG_LINK = 6, REG_MULTI_SZ = 7, REG_RESOURCE_LIST = 8, REG_FULL_RESOURCE_DESCRIPTOR = 9,
                   REG_RESOURCE_REQUIREMENTS_LIST = 10, REG_QWORD = 11;

constexpr uint32_t KEY_QUERY_VALUE = 0x0001, KEY_SET_VALUE = 0x0002, KEY_CREATE_SUB_KEY = 0x0004,
                   KEY_ENUMERATE_SUB_KEYS = 0x0008, KEY_NOTIFY = 0x0010, KEY_CREATE_LINK = 0x0020,
                   KEY_WOW64_64KEY = 0x0100, KEY_WOW64_32KEY = 0x0200, KEY_READ = 0x20019, KEY_WRITE = 0x20006,
                   KEY_EXECUTE = 0x20019, KEY_ALL_ACCESS = 0xF003F, MAXIMUM_ALLOWED = 0x02000000;

// subKey: components separated by "\"; empty opens (or creates) the key itself. The result handle
// carries the access asked for: values need KEY_QUERY_VALUE to be read, KEY_SET_VALUE to be
// changed; subkeys need KEY_ENUMERATE_SUB_KEYS to be listed, KEY_CREATE_SUB_KEY to be created.
long RegOpenKeyEx(HKEY parent, const std::string& subKey, uint32_t access, HKEY* result);
long RegCreateKeyEx(HKEY parent, const std::string& subKey, uint32_t access, HKEY* result, bool* created = nullptr);
// Subkeys and values are listed in the hive's order (sorted without regard to case); 259 past the end.
long RegEnumKeyEx(HKEY key, uint32_t index, std::string* name);
long RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type, std::vector<uint8_t>* data);
// Lengths as this API reports them: names in UTF-8 bytes, data in bytes (strings as UTF-8).
struct RegKeyInfo {
  uint32_t subKeys, maxSubKeyLength, values, maxValueNameLength, maxValueDataLength;
};
long RegQueryInfoKey(HKEY key, RegKeyInfo* info);
// name "" is the key's default value.
long RegQueryValueEx(HKEY key, const std::string& name, uint32_t* type, std::vector<uint8_t>* data);
long RegSetValueEx(HKEY key, const std::string& name, uint32_t type, const void* data, size_t size);
long RegDeleteValue(HKEY key, const std::string& name);
// Refuses a key with subkeys (5). A symbolic link key is removed itself, never its target.
long RegDeleteKey(HKEY parent, const std::string& subKey);
// Removes the key with all its subkeys and values in one change. Links inside the tree (and at
// its top) are removed themselves; what they point to is never touched.
long RegDeleteKeyTree(HKEY parent, const std::string& subKey);
long RegCloseKey(HKEY key);

// Where an open key really lies, links followed: the same text for every handle of one key however
// it was reached, so a walk can tell it has come back to a key it is already in. Empty for a
// handle that names no key of a hive.
std::string RegKeyIdentity(HKEY key);

// Convenience for the many callers that read or write one value:
// REG_SZ / REG_EXPAND_SZ text without its terminating NUL, unexpanded.
std::optional<std::string> RegReadString(HKEY root, const std::string& keyPath, const std::string& name);
std::optional<uint32_t> RegReadDword(HKEY root, const std::string& keyPath, const std::string& name);
// Creates the key when it is missing.
long RegWriteString(HKEY root, const std::string& keyPath, const std::string& name, const std::string& value,
                    uint32_t type = REG_SZ);
long RegWriteDword(HKEY root, const std::string& keyPath, const std::string& name, uint32_t value);
long RegWriteValue(HKEY root, const std::string& keyPath, const std::string& name, uint32_t type, const void* data,
                   size_t size);

// Why registry writes on the current prefix are refused right now (a wineserver runs on it, or a
// hive file is damaged or unreadable), in words for the user, with the way out; empty when
// writing is allowed.
std::string RegistryWriteRefusal();

// The words behind the last failed call of this thread when its code alone does not tell the
// cause (a running wineserver, a damaged or unreadable hive, a lock held too long); else empty.
std::string RegistryLastProblem();

// Reading while a wineserver runs on the prefix: the server keeps the registry in memory and writes
// its changes to the hive files up to about 30 seconds later, so what is read may be older than
// what the running Wine sees. The first load of a hive file that finds a server running calls the
// notice, once per process, with RegistryStaleText. By default the notice is a line on standard
// error; a window sets its own. It is called on the reading thread while the registry is held:
// it must hand the text on, not wait for another thread.
using RegistryNotice = std::function<void(const std::string& text)>;
void SetStaleRegistryNotice(RegistryNotice notice);
// The words of that warning for the current prefix.
std::string RegistryStaleText();
// Whether a wineserver runs on the prefix now, so that what is read may be behind (for a window that
// says so where it shows the registry).
bool RegistryMayBeStale();

// Groups many changes into one save per hive: while a batch lives, the hive files are locked
// for this process, changes are kept in memory and written when the last batch ends.
// Other processes' writers wait meanwhile, so still nothing is lost.
class RegistryBatch {
 public:
  RegistryBatch();
  ~RegistryBatch();  // commits when Commit() was not called
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
  // Saves the changes of the outermost batch; ERROR_SUCCESS or the error of a failed save
  // (the hive is then reloaded from its unchanged file).
  long Commit();
  // Drops every change the batches of this process gathered (each hive is read again from its
  // unchanged file) and lets other writers in: for a caller that could not record what the
  // changes would take away. Open keys of a dropped hive are read again as the file holds them.
  void Abandon();

 private:
  bool committed_ = false;
};

}  // namespace platform
