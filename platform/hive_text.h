#pragma once
// Text of the registry: UTF-16 as the hives keep it, UTF-8 as the suite's narrow API passes it,
// and names compared without regard to case as Windows compares registry names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::hive {

// UTF-8 to UTF-16. Bytes that are not valid UTF-8 are kept as the units U+DC80..U+DCFF and
// encoded surrogates (as lone surrogates in UTF-16 are written to UTF-8) are read back, so any
// text of the suite and any string of a hive survives the trip through the narrow API.
std::u16string toUtf16(std::string_view utf8);
// UTF-16 to UTF-8; the reverse of toUtf16 (lone surrogates kept, see above).
std::string toUtf8(std::u16string_view utf16);
// Appends the one character of UTF-8 text at text[at] (at < size) as toUtf16 reads it;
// returns the number of bytes it took.
size_t appendUtf8Character(std::string_view text, size_t at, std::u16string& out);

// UTF-16LE bytes as units (an odd last byte is left out) and units as UTF-16LE bytes.
std::u16string unitsOfBytes(const uint8_t* bytes, size_t size);
inline std::u16string unitsOfBytes(const std::vector<uint8_t>& bytes) {
  return unitsOfBytes(bytes.data(), bytes.size());
}
std::vector<uint8_t> bytesOfUnits(std::u16string_view units);

// The value of a hex digit of either case, or -1. Inline: reading a hive asks it for every digit.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lower-case form of one UTF-16 unit (Latin, Greek, Cyrillic and full-width letters).
char16_t foldCase(char16_t unit);
// Registry order: units compared lower-cased, then the shorter name first.
int compareNames(std::u16string_view a, std::u16string_view b);
inline bool sameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && compareNames(a, b) == 0;
}

}  // namespace platform::hive
