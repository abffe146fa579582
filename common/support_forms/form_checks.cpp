/*
 * Counts UTF-8 characters by their lead bytes and judges a mail address by its "@", its first "."
 * and its length in characters.
 */
#include "common/support_forms/form_checks.h"

namespace common {
namespace {

constexpr size_t kShortestAddress = 8;

bool ContinuesCharacter(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    // Continuation bytes (10xxxxxx) add nothing, so a three-byte Hangul syllable counts once; the
    // first byte always counts.
    if (at == 0 || !ContinuesCharacter(static_cast<unsigned char>(text[at]))) ++count;
  }
  return count;
}

bool IsPlausibleMailAddress(std::string_view address) {
  const size_t at = address.find('@');
  const size_t dot = address.find('.');
  return at != std::string_view::npos && at > 0 && dot != std::string_view::npos && dot > 0 &&
         CharacterCount(address) >= kShortestAddress;
}

}  // namespace common
