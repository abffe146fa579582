#include "tunedesk/spyware/registry_key_cache.h"

#include "platform/windows_path.h"
#include "tunedesk/spyware/spyware.h"

namespace spyware {

platform::HKEY RegistryKeyCache::Open(int root, const std::string& keyPath) {
  const platform::HKEY rootKey = RootKeyOf(root);
  if (!rootKey) return nullptr;
  auto& cache = caches_[static_cast<size_t>(root - 1)];
  const std::string lookup = platform::asciiUppered(keyPath);
  if (const auto known = cache.find(lookup); known != cache.end()) return known->second;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(rootKey, keyPath, platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE, &key) !=
      platform::ERROR_SUCCESS)
    key = nullptr;
  cache.emplace(lookup, key);
  return key;
}

void RegistryKeyCache::Clear() {
  for (auto& cache : caches_) {
    for (const auto& [path, key] : cache)
      if (key) platform::RegCloseKey(key);
    cache.clear();
  }
}

}  // namespace spyware
