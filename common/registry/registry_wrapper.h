#pragma once
// The registry helpers the cleaners, the optimizer and the startup manager share: an owning key
// handle, root keys by name, key paths split into root and subpath, and removal of a whole key tree.
#include <string>

#include "platform/registry.h"

// One open key, closed when the wrapper goes.
class CRegistryWrapper {
 public:
  // The initial handle (the optimizer passes HKEY_CURRENT_USER) is the caller's: the first
  // OpenKey replaces it without closing it.
  explicit CRegistryWrapper(platform::HKEY initial = nullptr) : key_(initial) {}
  virtual ~CRegistryWrapper();
  CRegistryWrapper(const CRegistryWrapper&) = delete;
  CRegistryWrapper& operator=(const CRegistryWrapper&) = delete;

  // Opens root\subPath with full access as the held key; true on success (the held key is null
  // after a failure). A key this wrapper opened before is closed first.
  bool OpenKey(platform::HKEY root, const std::string& subPath);
  // Deletes that one key (not one with subkeys); the held key is neither used nor changed.
  bool DeleteKey(platform::HKEY root, const std::string& subPath);

  platform::HKEY Handle() const { return key_; }

 private:
  platform::HKEY key_;
  bool ownsKey_ = false;  // whether key_ was opened here (the initial handle is not ours)
};

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
// "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA", compared exactly;
// any other text gives the null handle, on which every operation fails quietly.
platform::HKEY RootKeyFromName(const std::string& name);

// Splits "ROOT\sub\path" at its first backslash: 0 with both parts set; 1 for a path without a
// backslash, leaving both untouched.
int SplitRegistryPath(const std::string& fullPath, std::string* rootName, std::string* subPath);

// Removes root\path with all its subkeys and values; the platform's result (0 on success).
// Symbolic links inside the tree are removed themselves, never followed.
long DeleteKeyTree(platform::HKEY root, const std::string& path);
