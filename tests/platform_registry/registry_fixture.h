#pragma once
// A temporary prefix for registry tests, with Wine's hives of a fresh prefix when a test wants them.
// The including target defines HIVE_SAMPLES (the folder of the sample hives).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace registrytest {

class RegistryTest : public ::testing::Test {
 protected:
  std::filesystem::path hivePath(const std::string& name) const { return prefix_.root() / name; }
  void installSampleHives() const {
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
      std::filesystem::copy_file(std::string(HIVE_SAMPLES) + "/" + name, hivePath(name),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  std::string hiveText(const std::string& name) const { return testsupport::readFile(hivePath(name)); }

  testsupport::TemporaryPrefix prefix_;
};

// Opens (or creates) a key for the whole test, closed at its end.
class OpenKey {
 public:
  OpenKey(platform::HKEY root, const std::string& path, bool create = true,
          uint32_t access = platform::KEY_ALL_ACCESS) {
    result_ = create ? platform::RegCreateKeyEx(root, path, access, &key_)
                     : platform::RegOpenKeyEx(root, path, access, &key_);
  }
  ~OpenKey() {
    if (key_) platform::RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  platform::HKEY get() const { return key_; }
  long result() const { return result_; }

 private:
  platform::HKEY key_ = nullptr;
  long result_;
};

inline std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(text.substr(start, end - start));
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

}  // namespace registrytest
