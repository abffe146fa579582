/*
 * Implements the owning key wrapper and the root-name, path-split and tree-removal helpers on top
 * of the platform registry calls.
 */
#include "common/registry/registry_wrapper.h"

#include "platform/registry_export.h"

CRegistryWrapper::~CRegistryWrapper() {
  if (key_) platform::RegCloseKey(key_);
  key_ = nullptr;
}

bool CRegistryWrapper::OpenKey(platform::HKEY root, const std::string& subPath) {
  // The initial handle is not closed here, because ownsKey_ is false until an OpenKey has run.
  if (ownsKey_ && key_) platform::RegCloseKey(key_);
  const long result = platform::RegOpenKeyEx(root, subPath, platform::KEY_ALL_ACCESS, &key_);
  // This is set even when the open failed, so a later OpenKey or the destructor treats key_ as
  // this wrapper's.
  ownsKey_ = true;
  return result == platform::ERROR_SUCCESS;
}

bool CRegistryWrapper::DeleteKey(platform::HKEY root, const std::string& subPath) {
  return platform::RegDeleteKey(root, subPath) == platform::ERROR_SUCCESS;
}

platform::HKEY RootKeyFromName(const std::string& name) {
  return platform::RootKeyByName(name, platform::RootNameMatch::Exact);
}

// "HKEY_CURRENT_USER\\Software\\X" gives root "HKEY_CURRENT_USER" and subpath "Software\\X"; a
// trailing backslash leaves an empty subpath.
int SplitRegistryPath(const std::string& fullPath, std::string* rootName, std::string* subPath) {
  const size_t split = fullPath.find('\\');
  if (split == std::string::npos) return 1;
  *rootName = fullPath.substr(0, split);
  *subPath = fullPath.substr(split + 1);
  return 0;
}

long DeleteKeyTree(platform::HKEY root, const std::string& path) { return platform::RegDeleteKeyTree(root, path); }
