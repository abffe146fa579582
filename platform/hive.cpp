#include "platform/hive.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/hive_text.h"

namespace platform::hive {
namespace {

constexpr std::string_view kFormatLine = "WINE REGISTRY Version 2";
constexpr uint32_t kRegSz = 1, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7, kRegExpandSz = 2;
// A hex data line is broken after the comma that takes it past this column.
constexpr int kHexWrapColumn = 76;
constexpr char kHexDigits[] = "0123456789abcdef";

// ---- reading ---------------------------------------------------------------------------------

bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t skipBlanks(std::string_view line, size_t pos) {
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  return pos;
}

bool startsWith(std::string_view text, size_t pos, std::string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

// Reads escaped text from line[pos] up to the unescaped stop character. Returns the position after
// the stop character, or npos when the line ends first.
size_t readEscaped(std::string_view line, size_t pos, char stop, std::u16string& out) {
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == stop) return pos + 1;
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x80) {
        // A run of plain characters, taken at once: most of a hive is such runs.
        size_t end = pos + 1;
        while (end < line.size() && line[end] != stop && line[end] != '\\' &&
               static_cast<unsigned char>(line[end]) < 0x80)
          ++end;
        const size_t at = out.size();
        out.resize(at + (end - pos));
        for (size_t i = pos; i < end; ++i) out[at + (i - pos)] = static_cast<char16_t>(line[i]);
        pos = end;
      } else {
        pos += appendUtf8Character(line, pos, out);
      }
      continue;
    }
    if (++pos >= line.size()) break;
    const char escaped = line[pos];
    switch (escaped) {
      case 'a': out.push_back(7), ++pos; continue;
      case 'b': out.push_back(8), ++pos; continue;
      case 'e': out.push_back(27), ++pos; continue;
      case 'f': out.push_back(12), ++pos; continue;
      case 'n': out.push_back(10), ++pos; continue;
      case 'r': out.push_back(13), ++pos; continue;
      case 't': out.push_back(9), ++pos; continue;
      case 'v': out.push_back(11), ++pos; continue;
      default: break;
    }
    if (escaped == 'x') {
      uint32_t unit = 0;
      size_t digits = 0;
      while (digits < 4 && pos + 1 + digits < line.size() && hexDigitValue(line[pos + 1 + digits]) >= 0)
        unit = unit * 16 + hexDigitValue(line[pos + 1 + digits++]);
      if (digits == 0) {
        out.push_back(u'x');
        ++pos;
      } else {
        out.push_back(static_cast<char16_t>(unit));
        pos += 1 + digits;
      }
    } else if (escaped >= '0' && escaped <= '7') {
      uint32_t unit = 0;
      size_t digits = 0;
      while (digits < 3 && pos + digits < line.size() && line[pos + digits] >= '0' && line[pos + digits] <= '7')
        unit = unit * 8 + (line[pos + digits++] - '0');
      out.push_back(static_cast<char16_t>(unit));
      pos += digits;
    } else {
      pos += appendUtf8Character(line, pos, out);  // any other escaped character stands for itself
    }
  }
  return std::string_view::npos;
}

// Where readEscaped would stop, without reading the text: past the unescaped stop character, or
// npos. What an escape takes besides the character after the backslash (hex or octal digits, the
// rest of a UTF-8 character) is never a backslash or a stop character, so skipping that character
// alone lands where readEscaped does.
size_t skipEscaped(std::string_view line, size_t pos, char stop) {
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == stop) return pos + 1;
    if (c == '\\') {
      if (pos + 1 >= line.size()) break;
      pos += 2;
    } else {
      ++pos;
    }
  }
  return std::string_view::npos;
}

std::vector<uint8_t> stringData(const std::u16string& text) {
  std::vector<uint8_t> data = bytesOfUnits(text);
  data.insert(data.end(), {0, 0});
  return data;
}

// Splits the text into lines (LF, with an optional CR before it) and numbers them from 1.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    const void* found = std::memchr(text_.data() + pos_, '\n', text_.size() - pos_);
    const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - text_.data()) : text_.size();
    size_t length = end - pos_;
    if (length > 0 && text_[pos_ + length - 1] == '\r') {
      --length;
      carriageReturnSeen_ = true;
    }
    *line = text_.substr(pos_, length);
    lineStart_ = pos_;
    pos_ = end + 1;
    ++number_;
    return true;
  }
  size_t number() const { return number_; }
  size_t position() const { return pos_; }
  // Where the last line read starts in the text, and where it ends (its line feed, or the text's end).
  size_t lineStart() const { return lineStart_; }
  size_t lineEnd() const { return pos_ - 1; }
  // Whether a line read since the last clear ended in CR LF.
  bool carriageReturnSeen() const { return carriageReturnSeen_; }
  void clearCarriageReturnSeen() { carriageReturnSeen_ = false; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t lineStart_ = 0;
  size_t number_ = 0;
  bool carriageReturnSeen_ = false;
};

// Adds the values of sound value lines to the key.
void parseValueText(Key& key, std::string_view lines);

// Reads the lines of a hive into keys. Loading a file it keeps each key's value lines as they are
// (every line is still read through, so a damaged one is found now, as it would be by parsing the
// values); a key's value lines are parsed when they are first asked for, or at once where they
// could not be copied back unchanged: lines with CR LF ends, lines apart from the key's other
// value lines, or a key that appears twice.
class HiveReader {
 public:
  // Loading a whole text into the tree below root.
  HiveReader(Key& root, std::string_view text, LineReader& lines, std::vector<LoadProblem>* problems, uint64_t loadTime)
      : root_(root), text_(text), lines_(lines), problems_(problems), loadTime_(loadTime), keepValueLines_(true) {}
  // Parsing the value lines kept by one key.
  HiveReader(Key& key, LineReader& lines)
      : root_(key),
        lines_(lines),
        problems_(nullptr),
        loadTime_(0),
        keepValueLines_(false),
        current_(&key),
        parseValues_(true) {}

  void readLine(std::string_view line) {
    const size_t start = skipBlanks(line, 0);
    if (start != line.size()) {
      switch (line[start]) {
        case '[': readKeyLine(line, start); break;
        case '#': readOption(line, start); break;
        case ';': keepUnknown(line); break;
        case '"':
        case '@': readValue(line, start); break;
        default: fail("a line that is neither a key, an option nor a value");
      }
    }
    lines_.clearCarriageReturnSeen();
  }

 private:
  void fail(const std::string& why) {
    if (problems_) problems_->push_back({lines_.number(), why});
  }

  void keepUnknown(std::string_view line) {
    if (!current_) return fail("a line before the first key");
    current_->unknownOptions().emplace_back(line);
  }

  void readKeyLine(std::string_view line, size_t start) {
    path_.clear();
    size_t pos = readEscaped(line, start + 1, ']', path_);
    if (pos == std::string_view::npos) return fail("a key name without its closing bracket");
    uint64_t modified = loadTime_;
    pos = skipBlanks(line, pos);
    if (pos < line.size()) {
      uint64_t seconds = 0;
      size_t digits = 0;
      while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9')
        seconds = seconds * 10 + (line[pos++] - '0'), ++digits;
      if (digits == 0 || skipBlanks(line, pos) != line.size())
        return fail("a key line with text after the key name that is not a time");
      modified = seconds * kTicksPerSecond + kTicksFrom1601To1970;
    }
    // Keys come in order, so a key mostly shares its path with the one before: those keys are
    // taken as they were found instead of being looked up again.
    Key* key = &root_;
    size_t begin = 0, shared = 0;
    for (; shared < previousPath_.size(); ++shared) {
      const size_t end = previousPath_[shared].end;
      if (end > path_.size() || (end < path_.size() && path_[end] != u'\\') ||
          path_.compare(begin, end - begin, previousText_, begin, end - begin) != 0)
        break;
      key = previousPath_[shared].key;
      begin = end + 1;
    }
    previousPath_.resize(shared);
    while (begin <= path_.size()) {
      size_t end = path_.find(u'\\', begin);
      if (end == std::u16string::npos) end = path_.size();
      if (end > begin) {
        key = key->addSubkey(std::u16string_view(path_).substr(begin, end - begin), loadTime_);
        previousPath_.push_back({end, key});
      }
      begin = end + 1;
    }
    previousText_.swap(path_);
    key->setModified(modified);
    current_ = key;
    // A key met again: what it holds already is parsed, and this block's values are added to it.
    parseValues_ = !keepValueLines_ || !key->values().empty();
  }

  void readOption(std::string_view line, size_t start) {
    if (!current_) return fail("an option line before the first key");
    if (startsWith(line, start, "#time=")) {
      uint64_t time = 0;
      size_t pos = start + 6, digits = 0;
      for (; pos < line.size() && hexDigitValue(line[pos]) >= 0 && digits < 16; ++pos, ++digits)
        time = time * 16 + hexDigitValue(line[pos]);
      if (digits == 0 || skipBlanks(line, pos) != line.size()) return fail("a damaged #time line");
      current_->setModified(time);
    } else if (startsWith(line, start, "#class=\"")) {
      std::u16string className;
      size_t end = readEscaped(line, start + 8, '"', className);
      if (end == std::string_view::npos) return fail("a #class line without its closing quote");
      current_->setClassName(std::move(className));
    } else if (line.substr(start) == "#link") {
      current_->setLink(true);
    } else {
      keepUnknown(line);
    }
  }

  void readValue(std::string_view line, size_t start) {
    if (!current_) return fail("a value line before the first key");
    if (parseValues_) {
      if (parseValue(line, start, false)) current_->setValue(name_, type_, isString_ ? stringData(string_) : data_);
      return;
    }
    // The value's lines are only checked here; they are read when the key's values are asked for.
    const size_t firstLineStart = lines_.lineStart();
    if (!parseValue(line, start, true)) return;
    if (!lines_.carriageReturnSeen() && keepValueLine(firstLineStart, lines_.lineEnd())) return;
    current_->values();  // the lines kept so far come first
    parseValues_ = true;
    parseValueText(*current_, text_.substr(firstLineStart, lines_.lineEnd() - firstLineStart));
  }

  // Adds the lines [begin, end) of the text to the current key's value lines when they follow them.
  bool keepValueLine(size_t begin, size_t end) {
    const std::string_view kept = current_->valueLines();
    if (kept.empty()) {
      current_->setValueLines(text_.substr(begin, end - begin));
      return true;
    }
    const size_t keptBegin = static_cast<size_t>(kept.data() - text_.data());
    if (keptBegin + kept.size() + 1 != begin) return false;
    current_->setValueLines(text_.substr(keptBegin, end - keptBegin));
    return true;
  }

  // Reads one value (its line, and the lines a hex list goes on over) into name_, type_ and
  // string_ or data_; checkOnly leaves the name and the string out. False (the problem listed) for a
  // damaged value.
  bool parseValue(std::string_view line, size_t start, bool checkOnly) {
    name_.clear();
    size_t pos = start + 1;
    if (line[start] == '"') {
      pos = checkOnly ? skipEscaped(line, pos, '"') : readEscaped(line, pos, '"', name_);
      if (pos == std::string_view::npos) return fail("a value name without its closing quote"), false;
    }
    pos = skipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') return fail("a value line without \"=\""), false;
    pos = skipBlanks(line, pos + 1);

    isString_ = false;
    data_.clear();
    if (pos < line.size() && line[pos] == '"') {
      type_ = kRegSz;
      return readStringData(line, pos, checkOnly);
    }
    if (startsWith(line, pos, "str:\"")) {
      type_ = kRegSz;
      return readStringData(line, pos + 4, checkOnly);
    }
    if (startsWith(line, pos, "str(")) {
      if (!readTypeNumber(line, pos + 4, &type_, &pos) || !startsWith(line, pos, "\""))
        return fail("a damaged str(N) value"), false;
      return readStringData(line, pos, checkOnly);
    }
    if (startsWith(line, pos, "dword:")) {
      type_ = kRegDword;
      uint32_t number = 0;
      size_t digits = 0;
      for (pos += 6; pos < line.size() && hexDigitValue(line[pos]) >= 0 && digits < 8; ++pos, ++digits)
        number = number * 16 + hexDigitValue(line[pos]);
      if (digits == 0 || skipBlanks(line, pos) != line.size()) return fail("a damaged dword value"), false;
      for (int shift = 0; shift < 32; shift += 8) data_.push_back(static_cast<uint8_t>(number >> shift));
      return true;
    }
    if (startsWith(line, pos, "hex:")) {
      type_ = kRegBinary;
      return readHexData(line, pos + 4);
    }
    if (startsWith(line, pos, "hex(")) {
      if (!readTypeNumber(line, pos + 4, &type_, &pos)) return fail("a damaged hex(N) value"), false;
      return readHexData(line, pos);
    }
    return fail("a value of a form this program does not know"), false;
  }

  // "N):" with N in hex; pos is left after the colon.
  bool readTypeNumber(std::string_view line, size_t pos, uint32_t* type, size_t* after) {
    uint32_t number = 0;
    size_t digits = 0;
    for (; pos < line.size() && hexDigitValue(line[pos]) >= 0 && digits < 8; ++pos, ++digits)
      number = number * 16 + hexDigitValue(line[pos]);
    if (digits == 0 || !startsWith(line, pos, "):")) return false;
    *type = number;
    *after = pos + 2;
    return true;
  }

  bool readStringData(std::string_view line, size_t quote, bool checkOnly) {
    string_.clear();
    const size_t end = checkOnly ? skipEscaped(line, quote + 1, '"') : readEscaped(line, quote + 1, '"', string_);
    if (end == std::string_view::npos || skipBlanks(line, end) != line.size()) {
      fail("a string value without its closing quote");
      return false;
    }
    isString_ = true;
    return true;
  }

  // Bytes "xx,xx,..." that may go on over lines ending in a backslash.
  bool readHexData(std::string_view line, size_t pos) {
    const size_t firstLine = lines_.number();
    for (;;) {
      pos = skipBlanks(line, pos);
      if (pos >= line.size()) return true;
      if (line[pos] == '\\' && skipBlanks(line, pos + 1) == line.size()) {
        if (!lines_.next(&line)) return true;
        pos = 0;
        continue;
      }
      int high = hexDigitValue(line[pos]);
      if (high < 0) break;
      int value = high;
      if (pos + 1 < line.size() && hexDigitValue(line[pos + 1]) >= 0) value = value * 16 + hexDigitValue(line[++pos]);
      data_.push_back(static_cast<uint8_t>(value));
      pos = skipBlanks(line, pos + 1);
      if (pos >= line.size()) return true;
      if (line[pos] == ',') {
        ++pos;
      } else if (line[pos] != '\\') {
        break;
      }
    }
    fail("damaged hex data (value starting on line " + std::to_string(firstLine) + ")");
    return false;
  }

  struct PathKey {
    size_t end;  // where the key's name ends in the path
    Key* key;
  };

  Key& root_;
  std::string_view text_;
  LineReader& lines_;
  std::vector<LoadProblem>* problems_;
  uint64_t loadTime_;
  const bool keepValueLines_;
  Key* current_ = nullptr;
  bool parseValues_ = false;  // the current key's values are parsed, not kept as lines
  // The path of the key line before, and its keys.
  std::u16string previousText_;
  std::vector<PathKey> previousPath_;
  // The key line and value being read; kept from line to line so reading allocates little.
  std::u16string path_;
  std::u16string name_;
  uint32_t type_ = 0;
  bool isString_ = false;
  std::u16string string_;
  std::vector<uint8_t> data_;
};

void parseValueText(Key& key, std::string_view lines) {
  LineReader reader(lines);
  HiveReader parser(key, reader);
  std::string_view line;
  while (reader.next(&line)) parser.readLine(line);
}

// ---- writing ---------------------------------------------------------------------------------

// Writes text with the format's escapes; `specials` are the two characters that take a backslash
// besides the backslash itself. Returns the number of characters written. Only string data has
// an implied terminating NUL: a key or value name ending in NUL keeps it, or a reload would name
// another key.
size_t writeEscaped(std::string& out, std::u16string_view text, const char specials[2],
                    bool impliedTerminator = false) {
  static constexpr char kControlLetters[32] = {0, 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r',
                                               0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   'e'};
  const size_t before = out.size();
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool hasNext = i + 1 < text.size();
    const char16_t next = hasNext ? text[i + 1] : 0;
    if (unit > 127) {
      // The shortest form, unless a hex digit follows and would be read as part of it.
      const bool padded = hasNext && next < 128 && hexDigitValue(static_cast<char>(next)) >= 0;
      out += "\\x";
      int shift = 12;
      if (!padded)
        while (shift > 0 && ((unit >> shift) & 0xF) == 0) shift -= 4;
      for (; shift >= 0; shift -= 4) out.push_back(kHexDigits[(unit >> shift) & 0xF]);
    } else if (unit < 32) {
      if (unit == 0 && !hasNext && impliedTerminator) continue;
      if (kControlLetters[unit]) {
        out.push_back('\\');
        out.push_back(kControlLetters[unit]);
      } else {
        out.push_back('\\');
        const bool padded = hasNext && next >= '0' && next <= '7';
        if (padded || unit >= 8) {
          if (padded) out.push_back(static_cast<char>('0' + (unit >> 6)));
          out.push_back(static_cast<char>('0' + ((unit >> 3) & 7)));
        }
        out.push_back(static_cast<char>('0' + (unit & 7)));
      }
    } else {
      if (unit == '\\' || unit == specials[0] || unit == specials[1]) out.push_back('\\');
      out.push_back(static_cast<char>(unit));
    }
  }
  return out.size() - before;
}

constexpr char kValueSpecials[2] = {'"', '"'};
constexpr char kKeySpecials[2] = {'[', ']'};

void writeHexNumber(std::string& out, uint64_t number, int minimumDigits) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = kHexDigits[number & 0xF];
    number >>= 4;
  } while (number);
  for (int pad = count; pad < minimumDigits; ++pad) out.push_back('0');
  while (count) out.push_back(digits[--count]);
}

bool isTerminatedString(const std::vector<uint8_t>& data) {
  return data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0;
}

void writeValue(std::string& out, const Value& value) {
  size_t column;
  if (value.name.empty()) {
    out += "@=";
    column = 2;
  } else {
    out.push_back('"');
    column = 1 + writeEscaped(out, value.name, kValueSpecials);
    out += "\"=";
    column += 2;
  }
  const bool isString = value.type == kRegSz || value.type == kRegExpandSz || value.type == kRegMultiSz;
  if (isString && isTerminatedString(value.data)) {
    if (value.type != kRegSz) {
      out += "str(";
      writeHexNumber(out, value.type, 1);
      out += "):";
    }
    out.push_back('"');
    writeEscaped(out, unitsOfBytes(value.data), kValueSpecials, true);
    out += "\"\n";
    return;
  }
  if (value.type == kRegDword && value.data.size() == 4) {
    out += "dword:";
    writeHexNumber(
        out, value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<uint32_t>(value.data[3]) << 24, 8);
    out.push_back('\n');
    return;
  }
  const size_t typeStart = out.size();
  if (value.type == kRegBinary) {
    out += "hex:";
  } else {
    out += "hex(";
    writeHexNumber(out, value.type, 1);
    out += "):";
  }
  column += out.size() - typeStart;
  for (size_t i = 0; i < value.data.size(); ++i) {
    out.push_back(kHexDigits[value.data[i] >> 4]);
    out.push_back(kHexDigits[value.data[i] & 0xF]);
    column += 2;
    if (i + 1 < value.data.size()) {
      out.push_back(',');
      if (++column > kHexWrapColumn) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  out.push_back('\n');
}

// Writes the hive text into a buffer that is handed on whenever it has grown large, and value
// lines kept from the file straight from the text: a large hive is never held twice.
class HiveWriter {
 public:
  explicit HiveWriter(const std::function<void(std::string_view)>& write) : write_(write) {
    out_.reserve(kPieceSize + 4096);
  }

  void writeText(std::string_view text) {
    out_ += text;
    handOnIfLarge();
  }

  // Depth first, parents before children, without recursion: a hive may hold keys nested deeper
  // than the stack could follow.
  void writeKey(const Key& top, std::string& path) {
    struct Level {
      const Key* key;
      size_t next;        // the subkey to write next
      size_t pathLength;  // the path's length at this key
    };
    std::vector<Level> levels;
    writeOwnBlock(top, path);
    levels.push_back({&top, 0, path.size()});
    while (!levels.empty()) {
      Level& level = levels.back();
      path.resize(level.pathLength);
      if (level.next == level.key->subkeys().size()) {
        levels.pop_back();
        continue;
      }
      const Key& subkey = *level.key->subkeys()[level.next++];
      if (!path.empty()) path += "\\\\";
      writeEscaped(path, subkey.name(), kKeySpecials);
      writeOwnBlock(subkey, path);
      levels.push_back({&subkey, 0, path.size()});
    }
  }

  void finish() {
    if (!out_.empty()) write_(out_);
    out_.clear();
  }

 private:
  static constexpr size_t kPieceSize = 1 << 20;

  void handOnIfLarge() {
    if (out_.size() < kPieceSize) return;
    write_(out_);
    out_.clear();
  }

  // A key is written when it has values, or has no subkeys, or has a class, a link or options.
  void writeOwnBlock(const Key& key, const std::string& path) {
    const bool written =
        key.hasValues() || key.subkeys().empty() || key.className() || key.isLink() || !key.unknownOptions().empty();
    if (written) writeBlock(key, path);
  }

  void writeBlock(const Key& key, const std::string& path) {
    out_ += "\n[";
    out_ += path;
    out_ += "] ";
    const int64_t sinceEpoch = static_cast<int64_t>(key.modified() - kTicksFrom1601To1970);
    out_ += std::to_string(static_cast<uint32_t>(sinceEpoch / static_cast<int64_t>(kTicksPerSecond)));
    out_ += "\n#time=";
    writeHexNumber(out_, key.modified() >> 32, 1);
    writeHexNumber(out_, key.modified() & 0xFFFFFFFF, 8);
    out_.push_back('\n');
    if (key.className()) {
      out_ += "#class=\"";
      writeEscaped(out_, *key.className(), kValueSpecials);
      out_ += "\"\n";
    }
    if (key.isLink()) out_ += "#link\n";
    for (const std::string& option : key.unknownOptions()) {
      out_ += option;
      out_.push_back('\n');
    }
    if (const std::string_view lines = key.valueLines(); !lines.empty()) {
      // Kept lines as they were read: in the buffer when short, else handed on as they are.
      if (lines.size() < kPieceSize / 16) {
        out_ += lines;
      } else {
        write_(out_);
        out_.clear();
        write_(lines);
      }
      out_.push_back('\n');
    } else {
      for (const Value& value : key.values()) writeValue(out_, value);
    }
    handOnIfLarge();
  }

  const std::function<void(std::string_view)>& write_;
  std::string out_;
};

}  // namespace

uint64_t currentFileTime() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return kTicksFrom1601To1970 +
         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100);
}

// ---- Key -------------------------------------------------------------------------------------

size_t Key::subkeySlot(std::u16string_view name) const {
  // Hives are read in order, so most additions go to the end.
  if (subkeys_.empty() || compareNames(subkeys_.back()->name_, name) < 0) return subkeys_.size();
  auto slot = std::lower_bound(subkeys_.begin(), subkeys_.end(), name, [](const auto& key, std::u16string_view wanted) {
    return compareNames(key->name_, wanted) < 0;
  });
  return static_cast<size_t>(slot - subkeys_.begin());
}

size_t Key::valueSlot(std::u16string_view name) const {
  const std::vector<Value>& values = this->values();
  if (values.empty() || compareNames(values.back().name, name) < 0) return values.size();
  auto slot = std::lower_bound(values.begin(), values.end(), name, [](const Value& value, std::u16string_view wanted) {
    return compareNames(value.name, wanted) < 0;
  });
  return static_cast<size_t>(slot - values.begin());
}

Key* Key::findSubkey(std::u16string_view name) const {
  const size_t slot = subkeySlot(name);
  return slot < subkeys_.size() && sameName(subkeys_[slot]->name_, name) ? subkeys_[slot].get() : nullptr;
}

Key* Key::addSubkey(std::u16string_view name, uint64_t modified, bool* created) {
  const size_t slot = subkeySlot(name);
  if (slot < subkeys_.size() && sameName(subkeys_[slot]->name_, name)) {
    if (created) *created = false;
    return subkeys_[slot].get();
  }
  if (created) *created = true;
  auto key = std::make_unique<Key>(std::u16string(name), this, modified);
  Key* added = key.get();
  subkeys_.insert(subkeys_.begin() + static_cast<std::ptrdiff_t>(slot), std::move(key));
  return added;
}

Key::~Key() {
  std::vector<std::unique_ptr<Key>> pending = std::move(subkeys_);
  while (!pending.empty()) {
    std::unique_ptr<Key> key = std::move(pending.back());
    pending.pop_back();
    for (std::unique_ptr<Key>& subkey : key->subkeys_) pending.push_back(std::move(subkey));
    key->subkeys_.clear();
  }  // each key goes with no subkeys left in it
}

void Key::removeSubkey(const Key* subkey) {
  auto found =
      std::find_if(subkeys_.begin(), subkeys_.end(), [subkey](const auto& key) { return key.get() == subkey; });
  if (found != subkeys_.end()) subkeys_.erase(found);
}

Key::Rare& Key::rare() {
  if (!rare_) rare_ = std::make_unique<Rare>();
  return *rare_;
}

const std::optional<std::u16string>& Key::className() const {
  static const std::optional<std::u16string> kNone;
  return rare_ ? rare_->className : kNone;
}

const std::vector<std::string>& Key::unknownOptions() const {
  static const std::vector<std::string> kNone;
  return rare_ ? rare_->unknownOptions : kNone;
}

void Key::parseValueLines() const {
  const std::string_view lines = valueLines_;
  valueLines_ = {};
  // Only the parsed values change: what a reader sees of this key stays the same.
  parseValueText(const_cast<Key&>(*this), lines);
}

const std::vector<Value> Key::kNoValues;

const Value* Key::findValue(std::u16string_view name) const {
  const size_t slot = valueSlot(name);
  const std::vector<Value>& values = this->values();
  return slot < values.size() && sameName(values[slot].name, name) ? &values[slot] : nullptr;
}

bool Key::setValue(std::u16string_view name, uint32_t type, std::vector<uint8_t> data) {
  const size_t slot = valueSlot(name);
  if (!values_) values_ = std::make_unique<std::vector<Value>>();
  std::vector<Value>& values = *values_;
  if (slot < values.size() && sameName(values[slot].name, name)) {
    Value& value = values[slot];
    if (value.type == type && value.data == data) return false;
    value.type = type;
    value.data = std::move(data);
    return true;
  }
  values.insert(values.begin() + static_cast<std::ptrdiff_t>(slot), Value{std::u16string(name), type, std::move(data)});
  return true;
}

bool Key::deleteValue(std::u16string_view name) {
  const size_t slot = valueSlot(name);
  if (!values_ || slot >= values_->size() || !sameName((*values_)[slot].name, name)) return false;
  values_->erase(values_->begin() + static_cast<std::ptrdiff_t>(slot));
  return true;
}

// ---- Hive ------------------------------------------------------------------------------------

Hive::Hive(std::u16string_view relativeTo) : root_(std::make_unique<Key>(u"", nullptr, currentFileTime())) {
  header_ = std::string(kFormatLine) + "\n;; All keys relative to ";
  writeEscaped(header_, relativeTo, kKeySpecials);
  header_ += "\n\n#arch=win64\n";
}

bool Hive::load(std::string text, std::vector<LoadProblem>* problems, uint64_t loadTime) {
  root_ = std::make_unique<Key>(u"", nullptr, loadTime);
  text_ = std::move(text);
  LineReader lines(text_);
  std::string_view line;
  if (!lines.next(&line) || line.substr(0, kFormatLine.size()) != kFormatLine) {
    if (problems) problems->push_back({1, "not a registry hive (no \"" + std::string(kFormatLine) + "\" line)"});
    header_.clear();
    text_.clear();
    return false;
  }
  // The header runs up to the first key; the blank line before that key belongs to the key.
  size_t headerEnd = lines.position();
  bool keyFound = false;
  while (lines.next(&line)) {
    const size_t start = skipBlanks(line, 0);
    if (start < line.size() && line[start] == '[') {
      keyFound = true;
      break;
    }
    headerEnd = lines.position();
  }
  header_ = text_.substr(0, std::min(headerEnd, text_.size()));
  if (header_.empty() || header_.back() != '\n') header_.push_back('\n');
  if (keyFound && header_.size() >= 2 && header_.ends_with("\n\n")) header_.pop_back();

  HiveReader reader(*root_, text_, lines, problems, loadTime);
  if (keyFound) {
    lines.clearCarriageReturnSeen();
    do reader.readLine(line);
    while (lines.next(&line));
  }
  return true;
}

std::string Hive::save() const {
  std::string out;
  out.reserve(text_.size() + 4096);
  save([&out](std::string_view piece) { out += piece; });
  return out;
}

void Hive::save(const std::function<void(std::string_view piece)>& write) const {
  HiveWriter writer(write);
  writer.writeText(header_);
  std::string path;
  writer.writeKey(*root_, path);
  writer.finish();
}

}  // namespace platform::hive
