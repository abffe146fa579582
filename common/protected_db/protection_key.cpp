#include "common/protected_db/protection_key.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace common {

namespace {

// The Base64 value of a character (already taken modulo 128), -1 outside the alphabet.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The system's own pass phrase, kept in pieces so that no build carries it whole: each piece is
// stored reversed, and the pieces are stored out of order.
std::string BuiltInPassPhrase() {
  static constexpr std::string_view kPieces[] = {"S0VdvS2GevqbBDI5", "Y3zqwW+9aMTmDeuv", "YpmM/GXZwjFXEnO6",
                                                 "ojQqssWHpPHht92p"};
  static constexpr int kAssemblyOrder[] = {1, 3, 0, 2};
  std::string passPhrase;
  for (int index : kAssemblyOrder) passPhrase.append(kPieces[index].rbegin(), kPieces[index].rend());
  return passPhrase;
}

std::optional<std::string> ConfiguredPassPhrase() {
  const char* configured = std::getenv(kPassPhraseVariable);
  if (configured != nullptr && *configured != '\0') return std::string(configured);
  return std::nullopt;
}

void Wipe(std::string& text) {
  Botan::secure_scrub_memory(text.data(), text.size());
  text.clear();
}

}  // namespace

std::vector<uint8_t> DecodePassPhrase(std::string_view passPhrase) {
  std::vector<uint8_t> decoded;
  decoded.reserve(passPhrase.size() * 3 / 4);
  uint32_t bits = 0;
  int bitCount = 0;
  for (char character : passPhrase) {
    const unsigned char c = static_cast<unsigned char>(character) % 128;
    if (c == '=') continue;
    const int value = Base64Value(c);
    if (value < 0) {
      Botan::secure_scrub_memory(decoded.data(), decoded.size());
      return {};
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      decoded.push_back(static_cast<uint8_t>(bits >> bitCount));
    }
  }
  return decoded;
}

std::string PassPhraseProblem(std::string_view passPhrase) {
  const bool outsideAlphabet = std::any_of(passPhrase.begin(), passPhrase.end(), [](char character) {
    const unsigned char c = static_cast<unsigned char>(character) % 128;
    return c != '=' && Base64Value(c) < 0;
  });
  if (outsideAlphabet) return "it holds a character outside the Base64 alphabet (A-Z, a-z, 0-9, +, /, =)";
  std::vector<uint8_t> decoded = DecodePassPhrase(passPhrase);
  const bool noKey = decoded.empty() || decoded.front() == 0;
  Botan::secure_scrub_memory(decoded.data(), decoded.size());
  if (noKey) return "it decodes to no key byte before a zero byte";
  return {};
}

std::optional<std::string> ConfiguredPassPhraseProblem() {
  std::optional<std::string> configured = ConfiguredPassPhrase();
  if (!configured) return std::nullopt;
  const std::string problem = PassPhraseProblem(*configured);
  Wipe(*configured);
  if (problem.empty()) return std::nullopt;
  return std::string(kPassPhraseVariable) + " is not a usable pass phrase: " + problem;
}

ProtectionKey::ProtectionKey(const std::optional<std::string>& passPhrase) {
  std::string phrase;
  if (passPhrase) {
    phrase = *passPhrase;
  } else if (std::optional<std::string> configured = ConfiguredPassPhrase()) {
    const bool usable = PassPhraseProblem(*configured).empty();
    phrase = *configured;
    Wipe(*configured);
    if (!usable) {
      Wipe(phrase);
      throw std::invalid_argument(*ConfiguredPassPhraseProblem());
    }
  } else {
    phrase = BuiltInPassPhrase();
  }
  std::vector<uint8_t> decoded = DecodePassPhrase(phrase);
  Wipe(phrase);
  // Only what precedes the first zero byte is key. A pass phrase is meant to decode to at most 63
  // bytes; a longer one is cut to the buffer rather than written past it.
  const auto end = std::find(decoded.begin(), decoded.end(), uint8_t{0});
  const size_t length = std::min<size_t>(end - decoded.begin(), kProtectionKeySize);
  std::copy_n(decoded.begin(), length, bytes_.begin());
  Botan::secure_scrub_memory(decoded.data(), decoded.size());
}

ProtectionKey::~ProtectionKey() { Botan::secure_scrub_memory(bytes_.data(), bytes_.size()); }

}  // namespace common
