#pragma once
// Text helpers every layer uses on the bytes it reads: trimming and splitting into lines.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Blanks and line ends.
inline constexpr std::string_view kBlanks = " \t\r\n\v\f";

// text without the given characters at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks = kBlanks);

// Lines as a text reader gives them: split at line feeds, a carriage return before one dropped, no
// empty last line for a text that ends with a line end.
std::vector<std::string> textLines(std::string_view text);

}  // namespace platform
