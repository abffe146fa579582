/*
 * Converts between UTF-8 and UTF-16 so that any byte string round-trips: invalid UTF-8 bytes
 * become units in U+DC80..U+DCFF, and toUtf8 turns those units back into the same raw bytes. It
 * also packs units into little-endian bytes and back, and compares names case-insensitively
 * through a fixed lower-case table. appendUtf8Character is the single decoding step that toUtf16
 * repeats.
 */
#include "platform/hive_text.h"

#include <algorithm>

namespace platform::hive {
namespace {

// Only bytes 0x80..0xFF are ever escaped, because bytes below 0x80 are always valid, so escaped
// units span 0xDC80..0xDCFF; for example the byte 0xFF becomes 0xDCFF.
constexpr char16_t kEscapedByteBase = 0xDC00;  // invalid byte b is kept as the unit 0xDC00 + b

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendCodePoint(std::u16string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char16_t>(codePoint));
  } else {
    // Example: U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600 &
    // 0x3FF is 0x200, giving 0xDE00.
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
  }
}

// The length of the well-formed sequence starting at text[i] (surrogates accepted), or 0.
size_t sequenceLength(std::string_view text, size_t i, char32_t* codePoint) {
  // Indexes relative to i; offsets past 0 are read only after the bound check below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  size_t length;
  char32_t value;
  char32_t minimum;
  // Leads 0xC0 and 0xC1 are rejected here because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if (!isContinuation(byte(k))) return 0;
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (byte(k) & 0x3F);
  }
  // Rejects overlong forms, such as E0 80 80 decoding to 0 (below 0x800), and values past U+10FFFF
  // that a 0xF4 lead can reach; values in D800..DFFF pass.
  if (value < minimum || value > 0x10FFFF) return 0;
  *codePoint = value;
  return length;
}

}  // namespace

size_t appendUtf8Character(std::string_view text, size_t at, std::u16string& out) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    out.push_back(lead);
    return 1;
  }
  char32_t codePoint;
  if (const size_t length = sequenceLength(text, at, &codePoint)) {
    appendCodePoint(out, codePoint);
    return length;
  }
  // An invalid lead, a truncated sequence or a bad continuation consumes only this one byte, so
  // decoding resumes at the next byte.
  out.push_back(static_cast<char16_t>(kEscapedByteBase + lead));
  return 1;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // Each input byte yields at most one unit (a four-byte sequence gives two), so this reserve is
  // never exceeded.
  out.reserve(utf8.size());
  // Each call consumes at least one byte, so the loop always ends.
  for (size_t i = 0; i < utf8.size();) i += appendUtf8Character(utf8, i, out);
  return out;
}

std::string toUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t unit = utf16[i];
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
      continue;
    }
    // Only a high surrogate followed by a low one is combined; lone surrogates fall through and
    // are written as three-byte forms.
    if (isHighSurrogate(unit) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= kEscapedByteBase + 0x80 && unit <= kEscapedByteBase + 0xFF) {
      out.push_back(static_cast<char>(unit - kEscapedByteBase));
      continue;
    }
    // Example: 0xE9 gives 0xC0 | 0x03 = 0xC3 here and 0x80 | 0x29 = 0xA9 at the final push.
    if (unit < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
    } else if (unit < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (unit >> 18)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
  return out;
}

std::u16string unitsOfBytes(const uint8_t* bytes, size_t size) {
  // Integer division drops an odd last byte.
  std::u16string units(size / 2, u'\0');
  // Little-endian: bytes 0x41 0x00 give U+0041.
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return units;
}

std::vector<uint8_t> bytesOfUnits(std::u16string_view units) {
  std::vector<uint8_t> bytes(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  return bytes;
}

char16_t foldCase(char16_t unit) {
  if (unit < 0x80) return unit >= 'A' && unit <= 'Z' ? unit + 32 : unit;
  // pairedOdd suits blocks where the upper-case form is even and the lower-case form follows it
  // (0x100 gives 0x101); pairedEven suits blocks where the upper-case form is odd (0x139 gives
  // 0x13A).
  const auto pairedOdd = [](char16_t u) -> char16_t { return u % 2 ? u : u + 1; };
  const auto pairedEven = [](char16_t u) -> char16_t { return u % 2 ? u + 1 : u; };
  // 0xD7 is the multiplication sign, which has no lower-case form.
  if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return unit + 32;
  if (unit >= 0x100 && unit <= 0x137) return pairedOdd(unit);
  if (unit >= 0x139 && unit <= 0x148) return pairedEven(unit);
  if (unit >= 0x14A && unit <= 0x177) return pairedOdd(unit);
  if (unit == 0x178) return 0xFF;
  if (unit >= 0x179 && unit <= 0x17E) return pairedEven(unit);
  if (unit == 0x386) return 0x3AC;
  if (unit >= 0x388 && unit <= 0x38A) return unit + 37;
  if (unit == 0x38C) return 0x3CC;
  if (unit == 0x38E || unit == 0x38F) return unit + 63;
  // 0x3A2 is skipped because it has no capital letter.
  if (unit >= 0x391 && unit <= 0x3AB && unit != 0x3A2) return unit + 32;
  if (unit >= 0x400 && unit <= 0x40F) return unit + 80;
  if (unit >= 0x410 && unit <= 0x42F) return unit + 32;
  if (unit >= 0x460 && unit <= 0x481) return pairedOdd(unit);
  if (unit >= 0x48A && unit <= 0x4BF) return pairedOdd(unit);
  if (unit >= 0xFF21 && unit <= 0xFF3A) return unit + 32;
  return unit;
}

int compareNames(std::u16string_view a, std::u16string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char16_t left = foldCase(a[i]);
    const char16_t right = foldCase(b[i]);
    // Returns only -1, 0 or 1; the first differing folded unit decides, so "ab" orders before "B".
    if (left != right) return left < right ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace platform::hive
