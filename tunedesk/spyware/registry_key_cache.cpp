#include "tunedesk/spyware/registry_key_cache.h"

#include "platform/windows_path.h"
#include "tunedesk/spyware/spyware.h"

namespace spyware {

namespace {

constexpr uint32_t kAccess = platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE;

// A path of named keys only (no empty name, so no leading, trailing or doubled backslash): each
// prefix up to a backslash is then the path of an ancestor key.
bool PlainPath(const std::string& path) {
  return !path.empty() && path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string::npos;
}

}  // namespace

platform::HKEY RegistryKeyCache::Open(int root, const std::string& keyPath) {
  const platform::HKEY rootKey = RootKeyOf(root);
  if (!rootKey) return nullptr;
  const size_t at = static_cast<size_t>(root - 1);
  auto& cache = caches_[at];
  const std::string lookup = platform::asciiUppered(keyPath);
  if (const auto known = cache.find(lookup); known != cache.end()) return known->second;
  platform::HKEY key = nullptr;
  const bool plain = PlainPath(lookup);
  // A key is only ever found below its parent: below a parent found missing, nothing is asked for.
  if (!plain || !BelowMissingKey(at, lookup)) {
    const long opened = platform::RegOpenKeyEx(rootKey, keyPath, kAccess, &key);
    if (opened != platform::ERROR_SUCCESS) {
      key = nullptr;
      if (opened == platform::ERROR_FILE_NOT_FOUND && plain) NoteMissing(at, rootKey, keyPath, lookup);
    }
  }
  cache.emplace(lookup, key);
  return key;
}

bool RegistryKeyCache::BelowMissingKey(size_t root, const std::string& lookup) const {
  const auto& parents = parents_[root];
  if (parents.empty()) return false;
  for (size_t end = lookup.find('\\'); end != std::string::npos; end = lookup.find('\\', end + 1)) {
    const auto known = parents.find(lookup.substr(0, end));
    if (known != parents.end() && known->second == Parent::Missing) return true;
  }
  return false;
}

// The second key found missing below one parent has the parent looked up once: when it is missing
// too, the keys below it need no lookup of their own. A parent that cannot be opened for another
// reason (access) counts as present.
void RegistryKeyCache::NoteMissing(size_t root, platform::HKEY rootKey, const std::string& keyPath,
                                   const std::string& lookup) {
  const size_t cut = lookup.rfind('\\');
  if (cut == std::string::npos) return;
  auto [parent, first] = parents_[root].try_emplace(lookup.substr(0, cut), Parent::OneMissingBelow);
  if (first || parent->second != Parent::OneMissingBelow) return;
  platform::HKEY key = nullptr;
  const long opened = platform::RegOpenKeyEx(rootKey, keyPath.substr(0, cut), kAccess, &key);
  if (opened == platform::ERROR_SUCCESS) platform::RegCloseKey(key);
  parent->second = opened == platform::ERROR_FILE_NOT_FOUND ? Parent::Missing : Parent::Present;
}

void RegistryKeyCache::Clear() {
  for (auto& cache : caches_) {
    for (const auto& [path, key] : cache)
      if (key) platform::RegCloseKey(key);
    cache.clear();
  }
  for (auto& parents : parents_) parents.clear();
}

}  // namespace spyware
