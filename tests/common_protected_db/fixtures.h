#pragma once
// Small fixtures shared by the protected database tests.
#include <botan/base64.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace protected_db_tests {

// The pass phrase whose key is exactly these bytes (none of them zero).
inline std::string PassPhraseFor(const std::vector<uint8_t>& key) { return Botan::base64_encode(key); }

// Bytes that deflate cannot shrink, the same for the same seed.
inline std::string RandomBytes(size_t size, unsigned seed = 1) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Sets (or with nullopt removes) an environment variable for one test; the old value comes back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    Apply(value);
  }
  ~ScopedEnvironment() { Apply(previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) ::setenv(name_, value->c_str(), 1);
    else ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> previous_;
};

}  // namespace protected_db_tests
