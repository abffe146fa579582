#pragma once
// The registry keys a detection run opens, each at most once per run: one cache per root, looked up
// by the upper-cased key path. Failures are remembered too, so a missing key is asked for once.
// Once two keys below one parent were missing, the parent is looked up: when it is missing, no key
// below it is asked for (many rules name keys of one vendor's key that this machine does not
// have); when it is there, its sub-keys' names are listed once, and a key whose name is not among
// them is not asked for either (many rules name keys of one parent that holds few of them).
#include <array>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/registry.h"

namespace spyware {

class RegistryKeyCache {
 public:
  RegistryKeyCache() = default;
  ~RegistryKeyCache() { Clear(); }
  RegistryKeyCache(const RegistryKeyCache&) = delete;
  RegistryKeyCache& operator=(const RegistryKeyCache&) = delete;

  // The key root\keyPath opened for reading and changing values; nullptr when it cannot be opened.
  // root is a RootCode.
  platform::HKEY Open(int root, const std::string& keyPath);
  // Closes every key held.
  void Clear();

 private:
  // What the run learnt of a parent key from the keys missing below it.
  struct Parent {
    enum State { OneMissingBelow, Present, Missing, Listed } state = OneMissingBelow;
    std::set<std::string> names;  // Listed: its sub-keys' names, upper-cased (all plain ASCII)
  };
  bool KnownMissing(size_t root, const std::string& lookup) const;
  void NoteMissing(size_t root, platform::HKEY rootKey, const std::string& keyPath, const std::string& lookup);

  // Root codes 1 to 5: each root keeps its own keys (the same path names different keys below
  // different roots).
  std::array<std::unordered_map<std::string, platform::HKEY>, 5> caches_;
  std::array<std::map<std::string, Parent>, 5> parents_;  // by upper-cased path
};

}  // namespace spyware
