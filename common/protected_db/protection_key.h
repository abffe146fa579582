#pragma once
// The key of the protected files: a pass phrase in Base64 form decoded into a 64-byte buffer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Every key is this long and every byte of it takes part in the key schedule.
constexpr size_t kProtectionKeySize = 64;

// The environment variable that replaces the system's own pass phrase (for a site that ships its
// databases under another key). Its value is a secret like the built-in one.
constexpr const char* kPassPhraseVariable = "TESKARUN_DB_PASSPHRASE";

// Decodes a pass phrase as Base64 (standard alphabet, each character taken modulo 128, "=" skipped,
// leftover bits dropped). A character outside the alphabet makes the whole decoding empty.
std::vector<uint8_t> DecodePassPhrase(std::string_view passPhrase);

// Why a pass phrase given from outside the program (a command line, kPassPhraseVariable) cannot
// serve: it is not Base64, or it decodes to no key byte before a zero byte, so that it would become
// the all-zero key every other such mistake also becomes. Empty when it can serve.
std::string PassPhraseProblem(std::string_view passPhrase);

// When kPassPhraseVariable is set (not empty) to a pass phrase that cannot serve, the words that
// say so; nullopt otherwise. Protect and unprotect then refuse to work with the system's own pass
// phrase rather than guess a key.
std::optional<std::string> ConfiguredPassPhraseProblem();

// The 64-byte key built from a pass phrase (none: the system's own): the decoded bytes up to the
// first zero byte, then zeros. The buffer is wiped when the key goes out of scope.
class ProtectionKey {
 public:
  // Raises std::invalid_argument for the system's own pass phrase while ConfiguredPassPhraseProblem().
  explicit ProtectionKey(const std::optional<std::string>& passPhrase);
  ~ProtectionKey();
  ProtectionKey(const ProtectionKey&) = delete;
  ProtectionKey& operator=(const ProtectionKey&) = delete;

  const uint8_t* data() const { return bytes_.data(); }
  static constexpr size_t size() { return kProtectionKeySize; }

 private:
  std::array<uint8_t, kProtectionKeySize> bytes_{};
};

}  // namespace common
