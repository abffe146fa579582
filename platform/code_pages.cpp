/*
 * Converts text between UTF-8 and Windows code pages through iconv, which knows a code page as
 * "CP" and its number, or as "UTF-8". A Converter owns one iconv handle and converts until it
 * meets a sequence it cannot convert, then reports where that sequence starts. codePageFromUtf8
 * and codePageToUtf8 call it in a loop: each time it stops they append a '?' or U+FFFD, step past
 * the sequence and resume. codePageFromUtf8 then converts its result back to decide whether it is
 * exact. prefixAnsiCodePage accepts the registry's ANSI code page only when converters open in
 * both directions.
 */
#include "platform/code_pages.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/registry.h"
#include "platform/well_known_keys.h"

namespace platform {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

std::string iconvName(unsigned codePage) {
  // Code page 65001 becomes "UTF-8" and any other number becomes "CP" and its digits, so 949 gives
  // "CP949".
  return codePage == kUtf8CodePage ? "UTF-8" : "CP" + std::to_string(codePage);
}

class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open returns (iconv_t)-1 on failure, so the destructor and every caller test valid()
  // before the handle is used.
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as it can; at a sequence it cannot convert it stops with *at on it.
  // True when everything was converted.
  bool convert(std::string_view in, size_t* at, std::string* out) {
    // iconv takes a non-const char** for its input. Starting at *at lets a caller resume just past
    // a sequence it skipped.
    char* source = const_cast<char*>(in.data()) + *at;
    size_t sourceLeft = in.size() - *at;
    char buffer[4096];
    while (sourceLeft > 0) {
      char* target = buffer;
      size_t targetLeft = sizeof buffer;
      const size_t result = iconv(handle_, &source, &sourceLeft, &target, &targetLeft);
      out->append(buffer, static_cast<size_t>(target - buffer));
      // E2BIG only means the 4096-byte buffer is full; its bytes have already been appended, so
      // the loop goes on. Any other error, such as an invalid or truncated sequence, stops the
      // call with *at on the first byte iconv left unconverted.
      if (result == static_cast<size_t>(-1) && errno != E2BIG) {
        *at = in.size() - sourceLeft;
        // This call resets the conversion state, so the next call after a skipped sequence begins
        // as if at the start of the text.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return false;
      }
    }
    *at = in.size();
    return true;
  }

 private:
  iconv_t handle_;
};

// The length of the UTF-8 sequence that starts at text[at], at least 1.
size_t utf8SequenceLength(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  // A lead byte of 0xE3 gives 3, and a stray continuation byte such as 0x80 gives 1. The loop cuts
  // the length at the first missing continuation byte, so "\xE3\x81A" gives 2 and the 'A' is still
  // converted.
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  for (size_t i = 1; i < length; ++i) {
    if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return i;
  }
  return length;
}

}  // namespace

std::optional<unsigned> prefixAnsiCodePage() {
  const std::optional<std::string> text = RegReadString(HKEY_LOCAL_MACHINE, keys::kNlsCodePage, "ACP");
  // Only all-digit text of one to five characters passes, so "949" is read, while "" and "12a"
  // give nullopt and std::stoul neither throws nor goes beyond unsigned.
  if (!text || text->empty() || text->size() > 5 || text->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned codePage = static_cast<unsigned>(std::stoul(*text));
  if (!codePageSupported(codePage)) return std::nullopt;
  return codePage;
}

bool codePageSupported(unsigned codePage) {
  if (codePage == kUtf8CodePage) return true;
  // Both directions must open, because codePageFromUtf8 needs one and codePageToUtf8 the other.
  return codePage != 0 && Converter(iconvName(codePage), "UTF-8").valid() &&
         Converter("UTF-8", iconvName(codePage)).valid();
}

CodePageText codePageFromUtf8(std::string_view utf8, unsigned codePage) {
  CodePageText result;
  // Valid UTF-8 going to code page 65001 is copied as it is. Invalid UTF-8 goes through iconv, so
  // its bad bytes become '?'.
  if (codePage == kUtf8CodePage && isValidUtf8(utf8)) {
    result.bytes = std::string(utf8);
    return result;
  }
  Converter converter(iconvName(codePage), "UTF-8");
  // When no converter opens, the bytes pass through unchanged and are marked inexact.
  if (!converter.valid()) {
    result.bytes = std::string(utf8);
    result.exact = false;
    return result;
  }
  size_t at = 0;
  while (!converter.convert(utf8, &at, &result.bytes)) {
    result.bytes += '?';
    result.exact = false;
    // The whole faulty sequence is skipped, so one '?' stands for it. utf8SequenceLength is at
    // least 1, so the loop always advances.
    at += utf8SequenceLength(utf8, at);
  }
  // A code page may give two characters one form: only text that comes back the same is exact.
  if (result.exact && codePageToUtf8(result.bytes, codePage) != utf8) result.exact = false;
  return result;
}

std::string codePageToUtf8(std::string_view bytes, unsigned codePage) {
  Converter converter("UTF-8", iconvName(codePage));
  if (!converter.valid()) return std::string(bytes);
  std::string text;
  size_t at = 0;
  while (!converter.convert(bytes, &at, &text)) {
    text += kReplacementCharacter;
    // This direction advances one byte for each U+FFFD, so two bytes that the code page cannot
    // convert give two replacement characters.
    ++at;
  }
  return text;
}

bool isValidUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    size_t length;
    char32_t code;
    // 0xC0 and 0xC1 are excluded because they only begin overlong two-byte forms; lead bytes from
    // 0xF5 up would encode values above U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (at + length > bytes.size()) return false;
    for (size_t i = 1; i < length; ++i) {
      const unsigned char next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // This rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. It also rejects
    // surrogates: ED A0 80 decodes to 0xD800.
    const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < shortest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

}  // namespace platform
