#pragma once
// Text in the code pages of Windows. The suite's own text is UTF-8; files that other Windows
// programs read as "ANSI" text (REGEDIT4 registry files among them) are in the ANSI code page of
// the machine, which Wine records in the registry for the locale it runs in (949 for Korean).
#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr unsigned kUtf8CodePage = 65001;

// The ANSI code page of the prefix: the value ACP under the key
// HKLM\System\CurrentControlSet\Control\Nls\CodePage; nullopt when the prefix names none (Wine
// never ran on it) or one this system cannot convert.
std::optional<unsigned> prefixAnsiCodePage();

// Whether text can be converted to and from the code page here.
bool codePageSupported(unsigned codePage);

struct CodePageText {
  std::string bytes;
  bool exact = true;  // false: some character has no form in the code page and was written as '?'
};
// UTF-8 text in a code page. A character the code page cannot hold becomes '?', as Windows writes
// it; so does a byte of the UTF-8 text that is no character.
CodePageText codePageFromUtf8(std::string_view utf8, unsigned codePage);

// Text of a code page as UTF-8; a byte sequence that is no character of it becomes U+FFFD.
std::string codePageToUtf8(std::string_view bytes, unsigned codePage);

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace platform
