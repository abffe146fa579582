#pragma once
// The numbered text table of a language module: a UTF-8 text file with one entry per line, the id,
// a tab and the text. In the text "\n" stands for a line break, "\t" for a tab and "\\" for a
// backslash; lines that are empty or start with '#' are comments.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {

using StringTable = std::map<int, std::string>;

// Parses a whole table. A malformed line (no id, no tab, an id given twice, an unknown escape)
// raises std::invalid_argument naming the line, so a broken module is noticed when it is built.
StringTable ParseStringTable(std::string_view content);

}  // namespace common
