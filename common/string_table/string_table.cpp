/*
 * Parses the text table line by line into a sorted map from id to unescaped text; each malformed
 * line throws std::invalid_argument naming its line, counted over all lines, comments included.
 */
#include "common/string_table/string_table.h"

#include <charconv>

namespace common {
namespace {

std::invalid_argument LineError(int lineNumber, const std::string& why) {
  return std::invalid_argument("string table line " + std::to_string(lineNumber) + ": " + why);
}

// A backslash takes the next character, so the file's a\nb becomes a, a line break, b; a backslash
// at the very end or before any other letter throws.
std::string Unescape(std::string_view text, int lineNumber) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      result += text[i];
      continue;
    }
    if (++i == text.size()) throw LineError(lineNumber, "backslash at the end of the text");
    switch (text[i]) {
      case 'n': result += '\n'; break;
      case 't': result += '\t'; break;
      case '\\': result += '\\'; break;
      default: throw LineError(lineNumber, std::string("unknown escape \\") + text[i]);
    }
  }
  return result;
}

}  // namespace

StringTable ParseStringTable(std::string_view content) {
  StringTable table;
  int lineNumber = 0;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // With no further line break the rest is the last line, so a file lacking a final newline
    // still ends the loop.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) throw LineError(lineNumber, "no tab after the id");
    int id = 0;
    const std::string_view idText = line.substr(0, tab);
    // Only an optional minus and digits pass: "", " 12", "+12", "12a" or an id out of int's range
    // are rejected by the check below.
    const auto [rest, error] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    if (error != std::errc() || rest != idText.data() + idText.size())
      throw LineError(lineNumber, "the id is not a number");
    if (!table.emplace(id, Unescape(line.substr(tab + 1), lineNumber)).second)
      throw LineError(lineNumber, "id " + std::to_string(id) + " given twice");
  }
  return table;
}

}  // namespace common
