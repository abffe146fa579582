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

// A name of printable ASCII only: compared as upper-cased ASCII, it is equal exactly when the
// registry takes it for the same name.
bool PlainAscii(const std::string& name) {
  for (const char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

platform::HKEY RegistryKeyCache::Open(int root, const std::string& keyPath) {
  const platform::HKEY rootKey = RootKeyOf(root);
  if (!rootKey) return nullptr;
  const size_t at = static_cast<size_t>(root - 1);
  auto& cache = caches_[at];
  const std::string lookup = platform::asciiUppered(keyPath);
  // One look into the table: a path met before answers, a new one gets its place at once.
  const auto [known, first] = cache.try_emplace(lookup, nullptr);
  if (!first) return known->second;
  platform::HKEY& key = known->second;
  const bool plain = PlainPath(lookup);
  // A key is only ever found below its parent: below a parent found missing, or with a name its
  // parent's list does not hold, nothing is asked for.
  if (!plain || !KnownMissing(at, lookup)) {
    const long opened = platform::RegOpenKeyEx(rootKey, keyPath, kAccess, &key);
    if (opened != platform::ERROR_SUCCESS) {
      key = nullptr;
      if (opened == platform::ERROR_FILE_NOT_FOUND && plain) NoteMissing(at, rootKey, keyPath, lookup);
    }
  }
  return key;
}

bool RegistryKeyCache::KnownMissing(size_t root, const std::string& lookup) const {
  const auto& parents = parents_[root];
  if (parents.empty()) return false;
  for (size_t end = lookup.find('\\'); end != std::string::npos; end = lookup.find('\\', end + 1)) {
    const auto known = parents.find(lookup.substr(0, end));
    if (known == parents.end()) continue;
    if (known->second.state == Parent::Missing) return true;
    if (known->second.state == Parent::Listed) {
      const size_t next = lookup.find('\\', end + 1);
      const std::string name = lookup.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
      if (PlainAscii(name) && known->second.names.count(name) == 0) return true;
    }
  }
  return false;
}

// The second key found missing below one parent has the parent looked up once: when it is missing
// too, the keys below it need no lookup of their own; when it is there, its sub-keys are listed. A
// parent that cannot be opened or listed for another reason (access), or that holds a name not
// plain ASCII (compared by the registry's own case rules, not upper-cased ASCII), counts as present.
void RegistryKeyCache::NoteMissing(size_t root, platform::HKEY rootKey, const std::string& keyPath,
                                   const std::string& lookup) {
  const size_t cut = lookup.rfind('\\');
  if (cut == std::string::npos) return;
  auto [parent, first] = parents_[root].try_emplace(lookup.substr(0, cut));
  if (first || parent->second.state != Parent::OneMissingBelow) return;
  platform::HKEY key = nullptr;
  const long opened = platform::RegOpenKeyEx(rootKey, keyPath.substr(0, cut), platform::KEY_READ, &key);
  if (opened != platform::ERROR_SUCCESS) {
    parent->second.state = opened == platform::ERROR_FILE_NOT_FOUND ? Parent::Missing : Parent::Present;
    return;
  }
  // The machine's and the user's keys only: the classes root shows two hives' keys as one, and
  // the users root lists its hives, not keys of one.
  if (root + 1 != kRootLocalMachine && root + 1 != kRootCurrentUser) {
    platform::RegCloseKey(key);
    parent->second.state = Parent::Present;
    return;
  }
  parent->second.state = Parent::Listed;
  std::string name;
  long listed = platform::ERROR_SUCCESS;
  for (uint32_t index = 0; (listed = platform::RegEnumKeyEx(key, index, &name)) == platform::ERROR_SUCCESS; ++index) {
    if (!PlainAscii(name)) break;
    parent->second.names.insert(platform::asciiUppered(name));
  }
  platform::RegCloseKey(key);
  if (listed != platform::ERROR_NO_MORE_ITEMS) {
    parent->second.state = Parent::Present;
    parent->second.names.clear();
  }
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
