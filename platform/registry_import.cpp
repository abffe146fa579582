/*
 * Reads a registry export file and applies it to the registry. ImportRegistryFile reads the bytes
 * whole and refuses while a wineserver runs on the prefix; otherwise it hands the UTF-8 text from
 * decodedText to an Importer inside one RegistryBatch that is committed afterwards. The Importer
 * walks the text with nextLine and checks the format line. After that, each key line opens,
 * creates or removes a key, and each value line sets or removes a value in the key opened last. An
 * exact-entry comment is held for the next entry, which is then read from the comment instead. A
 * line that cannot be applied adds a problem with its line number, and the import goes on.
 */
#include "platform/registry_import.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/hive_text.h"
#include "platform/hive_wineserver.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/registry_export.h"

namespace platform {
namespace {

// The two first lines run accepts; decodedText also uses kRegedit4 to decide whether the bytes may
// need converting from an ANSI code page.
constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kRegedit5 = "Windows Registry Editor Version 5.00";

// The first position at or after pos that is neither a space nor a tab; line.size() when only
// blanks follow.
size_t skipBlanks(std::string_view line, size_t pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  return pos;
}

std::string_view trimmed(std::string_view line) {
  const size_t start = skipBlanks(line, 0);
  size_t end = line.size();
  while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  return line.substr(start, end - start);
}

// codePage is nullopt for UTF-16 files and for files that do not start with REGEDIT4, so readHex
// converts nothing for them.
struct DecodedText {
  std::string text;                  // UTF-8
  std::optional<unsigned> codePage;  // of a REGEDIT4 file's text, when known
};

// The file's text as UTF-8: UTF-16LE with its byte order mark is converted, a UTF-8 mark dropped,
// a REGEDIT4 file in an ANSI code page converted from it (registry_export.h says how it is told).
DecodedText decodedText(const std::string& bytes) {
  // A UTF-16LE byte order mark: the two mark bytes are dropped and the rest is converted, whatever
  // the format line says.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return {hive::toUtf8(hive::unitsOfBytes(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2)),
            std::nullopt};
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) return {bytes.substr(3), kUtf8CodePage};
  // Leading blanks and empty lines may come before REGEDIT4, as run skips them too. Any other
  // text, such as a 5.00 file in UTF-8 without a mark, is passed on unchanged.
  const size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || bytes.compare(start, kRegedit4.size(), kRegedit4) != 0)
    return {bytes, std::nullopt};
  const std::optional<unsigned> codePage = Regedit4CodePageOf(bytes);
  // When the code page is unknown, is UTF-8 or has no converter, the bytes stay as they are but
  // the code page is still returned. readHex makes the same check, so hex text is not converted
  // either.
  if (!codePage || *codePage == kUtf8CodePage || !codePageSupported(*codePage)) return {bytes, codePage};
  return {codePageToUtf8(bytes, *codePage), codePage};
}

// The value 0 to 15 of a hex digit in either case; -1 for any other character.
int hexValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                : -1;
}

// The entry an exact-entry comment keeps (its %XX written back as bytes); nullopt when damaged.
std::optional<std::string> exactEntry(std::string_view encoded) {
  std::string entry;
  for (size_t at = 0; at < encoded.size(); ++at) {
    if (encoded[at] != '%') {
      entry.push_back(encoded[at]);
      continue;
    }
    // A '%' needs two hex digits after it: "%25" gives '%', while "%4" at the end or "%g1" makes
    // the whole entry nullopt.
    if (at + 2 >= encoded.size() || hexValue(encoded[at + 1]) < 0 || hexValue(encoded[at + 2]) < 0) return std::nullopt;
    entry.push_back(static_cast<char>(hexValue(encoded[at + 1]) * 16 + hexValue(encoded[at + 2])));
    at += 2;
  }
  return entry;
}

// "text" with the export escapes, from line[pos] (the opening quote); npos when it is not closed.
size_t readQuoted(std::string_view line, size_t pos, std::string* text) {
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') return pos + 1;
    if (c == '\\' && pos + 1 < line.size()) {
      c = line[++pos];
      if (c == 'n')
        c = '\n';
      else if (c == 'r')
        c = '\r';
    }
    text->push_back(c);
  }
  return std::string_view::npos;
}

// How deep keys may lie below their root, as on Windows.
constexpr size_t kMostKeyLevels = 512;
// How much of a refused key's path a problem shows.
constexpr size_t kKeyPathShown = 120;

// Counts non-empty path parts, so doubled or trailing backslashes add nothing: "Software\\Wine"
// gives 2, "a\\\\b" gives 2, "" gives 0.
size_t levelsOf(std::string_view subKey) {
  size_t levels = 0;
  size_t begin = 0;
  while (begin <= subKey.size()) {
    size_t end = subKey.find('\\', begin);
    if (end == std::string_view::npos) end = subKey.size();
    if (end > begin) ++levels;
    begin = end + 1;
  }
  return levels;
}

// Applies one decoded file to the registry, writing problems into the caller's result. Its
// destructor closes the key left open by the last key line.
class Importer {
 public:
  Importer(DecodedText decoded, RegistryImportResult& result)
      : text_(std::move(decoded.text)), codePage_(decoded.codePage), result_(result) {}
  ~Importer() { closeKey(); }

  // An empty file leaves line empty, so it gets the "not a registry export file" problem and
  // readable stays false.
  void run() {
    std::string_view line;
    while (nextLine(&line) && trimmed(line).empty()) {}
    const std::string_view format = trimmed(line);
    if (format != kRegedit4 && format != kRegedit5) {
      result_.problems.push_back("not a registry export file (its first line is neither \"REGEDIT4\" nor \"" +
                                 std::string(kRegedit5) + "\")");
      return;
    }
    result_.readable = true;
    // In a 5.00 file, hex text data is UTF-16, and exact-entry comments are not looked for.
    wideHexStrings_ = format == kRegedit5;
    while (nextLine(&line)) readLine(line);
  }

 private:
  // Strips one CR before each LF, and a last line without LF is still returned. pos_ then lies
  // past the end, and the next call returns false. lineNumber_ counts every line read,
  // continuation lines included, so a problem names the line read last.
  bool nextLine(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    size_t length = end - pos_;
    if (length > 0 && text_[pos_ + length - 1] == '\r') --length;
    *line = std::string_view(text_).substr(pos_, length);
    pos_ = end + 1;
    ++lineNumber_;
    return true;
  }

  void problem(const std::string& why) {
    result_.problems.push_back("line " + std::to_string(lineNumber_) + ": " + why);
  }

  void closeKey() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

  void readLine(std::string_view line) {
    const std::string_view content = trimmed(line);
    if (content.empty()) {
      exact_.reset();  // an exact entry stands right before the entry it keeps
      return;
    }
    // Every comment other than an exact entry in a REGEDIT4 file is ignored.
    if (content[0] == ';') {
      if (!wideHexStrings_ && content.starts_with(kRegedit4ExactEntry)) {
        exact_ = exactEntry(content.substr(kRegedit4ExactEntry.size()));
        if (!exact_) problem("a damaged exact entry (a % not followed by two hex digits)");
      }
      return;
    }
    if (content[0] != '[' && content[0] != '"' && content[0] != '@') return problem("not a key, a value or a comment");
    if (exact_) {
      // The entry as the code page could hold it is passed over, with its hex lines; the exact one
      // (on one line) is read in its place.
      std::string_view rest = content;
      while (rest.ends_with('\\') && nextLine(&rest)) rest = trimmed(rest);
      // The entry is taken out before it is read, so it cannot stand in for a later entry.
      // readingExact_ tells readHex that its bytes are already UTF-8.
      const std::string entry = std::move(*exact_);
      exact_.reset();
      readingExact_ = true;
      if (entry.starts_with("["))
        readKeyLine(entry);
      else
        readValueLine(entry);
      readingExact_ = false;
      return;
    }
    if (content[0] == '[') return readKeyLine(content);
    readValueLine(content);
  }

  // Each key line first closes the previous key. After an unknown root, a removal, a refused or an
  // uncreatable key, key_ stays null, so the value lines that follow are parsed but not written.
  void readKeyLine(std::string_view line) {
    closeKey();
    // rfind lets the path itself hold ']'. "[-HKCU\\Software\\X]" removes that key with its
    // subtree, and a key that is already missing is not a problem.
    const size_t close = line.rfind(']');
    if (close == std::string_view::npos || close < 1) return problem("a key without its closing bracket");
    std::string_view path = line.substr(1, close - 1);
    const bool remove = !path.empty() && path[0] == '-';
    if (remove) path.remove_prefix(1);
    keyPath_ = std::string(path);
    const size_t split = path.find('\\');
    const std::string_view rootName = path.substr(0, split);
    // "[HKCU]" gives an empty subKey, that is the root itself.
    const std::string subKey = split == std::string_view::npos ? "" : std::string(path.substr(split + 1));
    HKEY root = RootKeyByName(rootName, RootNameMatch::Lenient);
    if (!root) return problem("unknown root key \"" + std::string(rootName) + "\"");
    if (remove) {
      const long error = RegDeleteKeyTree(root, subKey);
      if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) failure("cannot remove [" + keyPath_ + "]", error);
      return;
    }
    // Windows keeps keys to 512 levels below a root; a deeper key is refused with its line, and
    // nothing of its path is created (removing one stays possible).
    if (levelsOf(subKey) > kMostKeyLevels)
      return problem("a key deeper than " + std::to_string(kMostKeyLevels) + " levels, the registry's limit: [" +
                     keyPath_.substr(0, kKeyPathShown) + (keyPath_.size() > kKeyPathShown ? "...]" : "]"));
    // On failure key_ is reset to null, so the values that follow are skipped without further
    // problems.
    if (const long error = RegCreateKeyEx(root, subKey, KEY_ALL_ACCESS, &key_)) {
      key_ = nullptr;
      failure("cannot create [" + keyPath_ + "]", error);
    }
  }

  // The problem text carries the error number and, when there is one, RegistryLastProblem's
  // explanation.
  void failure(const std::string& what, long error) {
    const std::string why = RegistryLastProblem();
    problem(what + " (error " + std::to_string(error) + (why.empty() ? "" : ": " + why) + ")");
  }

  // '@' names the default value: the name stays empty and pos 1 skips the '@'. For example, `"a" =
  // dword:0000002a` sets a to 42.
  void readValueLine(std::string_view line) {
    std::string name;
    size_t pos = 1;
    if (line[0] == '"') {
      pos = readQuoted(line, 0, &name);
      if (pos == std::string_view::npos) return problem("a value name without its closing quote");
    }
    pos = skipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') return problem("a value without \"=\"");
    pos = skipBlanks(line, pos + 1);
    const std::string_view data = line.substr(pos);

    uint32_t type = REG_SZ;
    std::vector<uint8_t> bytes;
    bool removal = false;
    // Only a lone '-' removes; "-x" falls through to the unknown-form problem.
    if (data == "-") {
      removal = true;
    } else if (data.starts_with("\"")) {
      std::string text;
      if (readQuoted(data, 0, &text) == std::string_view::npos) return problem("a string without its closing quote");
      // String data is the UTF-8 text plus a terminating zero byte.
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);
    } else if (data.starts_with("dword:")) {
      uint32_t number = 0;
      const std::string_view digits = trimmed(data.substr(6));
      // One to eight hex digits, so the number always fits in 32 bits: "dword:2a" also gives 42.
      // memcpy stores it in host byte order.
      if (digits.empty() || digits.size() > 8) return problem("a damaged dword");
      for (char c : digits) {
        if (hive::hexDigitValue(c) < 0) return problem("a damaged dword");
        number = number * 16 + hive::hexDigitValue(c);
      }
      type = REG_DWORD;
      bytes.resize(4);
      std::memcpy(bytes.data(), &number, 4);
    } else if (data.starts_with("hex")) {
      if (!readHex(data, &type, &bytes)) return;
    } else {
      return problem("data of a form this program does not know");
    }
    if (!key_) return;  // the key could not be opened: reported once at its line
    long error;
    if (removal) {
      error = RegDeleteValue(key_, name);
      // Removing a value that does not exist is not a problem.
      if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
    } else {
      error = RegSetValueEx(key_, name, type, bytes.data(), bytes.size());
    }
    if (error)
      failure("cannot " + std::string(removal ? "remove" : "set") + " \"" + name + "\" in [" + keyPath_ + "]", error);
  }

  // hex: or hex(N): and its bytes, going on over lines that end in a backslash.
  bool readHex(std::string_view data, uint32_t* type, std::vector<uint8_t>* bytes) {
    size_t pos;
    // For hex(N), N must be one to eight hex digits, because ')' may stand at positions 5 to 12
    // only: "hex(7):" gives type 7, REG_MULTI_SZ.
    if (data.starts_with("hex:")) {
      *type = REG_BINARY;
      pos = 4;
    } else {
      const size_t close = data.find("):");
      uint32_t number = 0;
      if (!data.starts_with("hex(") || close == std::string_view::npos || close == 4 || close > 12) {
        problem("a damaged hex(N) type");
        return false;
      }
      for (char c : data.substr(4, close - 4)) {
        if (hive::hexDigitValue(c) < 0) {
          problem("a damaged hex(N) type");
          return false;
        }
        number = number * 16 + hive::hexDigitValue(c);
      }
      *type = number;
      pos = close + 2;
    }
    std::string_view line = data;
    for (;;) {
      pos = skipBlanks(line, pos);
      if (pos >= line.size()) break;
      // A backslash with only blanks after it continues on the next line. nextLine moves the
      // shared position, so those lines are not read again as entries.
      if (line[pos] == '\\' && skipBlanks(line, pos + 1) == line.size()) {
        if (!nextLine(&line)) break;
        pos = 0;
        continue;
      }
      if (line[pos] == ',') {
        ++pos;
        continue;
      }
      // Each byte needs two adjacent hex digits; commas and blanks between bytes are skipped.
      // "4,1" is damaged data.
      if (hive::hexDigitValue(line[pos]) < 0 || pos + 1 >= line.size() || hive::hexDigitValue(line[pos + 1]) < 0) {
        problem("damaged hex data");
        return false;
      }
      bytes->push_back(static_cast<uint8_t>(hive::hexDigitValue(line[pos]) * 16 + hive::hexDigitValue(line[pos + 1])));
      pos += 2;
    }
    const bool isText = *type == REG_SZ || *type == REG_EXPAND_SZ || *type == REG_MULTI_SZ;
    // Text types are stored as UTF-8. In 5.00 files their bytes are UTF-16 and get converted. In
    // REGEDIT4 files they are converted from the file's code page, except within an exact entry.
    if (wideHexStrings_ && isText) {
      const std::string narrow = hive::toUtf8(hive::unitsOfBytes(*bytes));
      bytes->assign(narrow.begin(), narrow.end());
    } else if (isText && !readingExact_ && codePage_ && *codePage_ != kUtf8CodePage && codePageSupported(*codePage_)) {
      // REGEDIT4 holds text in the file's code page, its hex data too.
      const std::string narrow =
          codePageToUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), *codePage_);
      bytes->assign(narrow.begin(), narrow.end());
    }
    return true;
  }

  // The decoded UTF-8 text that nextLine reads through, with pos_ as the offset of the next line.
  std::string text_;
  std::optional<unsigned> codePage_;
  std::optional<std::string> exact_;  // the entry an exact-entry comment keeps for the next entry
  bool readingExact_ = false;
  RegistryImportResult& result_;
  size_t pos_ = 0;
  size_t lineNumber_ = 0;
  // True for 5.00 files: hex text is then UTF-16, and exact entries are not read.
  bool wideHexStrings_ = false;
  // The key that value lines write to; null before the first key line, and after a key line that
  // opened nothing.
  HKEY key_ = nullptr;
  std::string keyPath_;
};

}  // namespace

// Reads the file whole first. A read failure gives one problem with the system error, and readable
// stays false.
RegistryImportResult ImportRegistryFile(const std::filesystem::path& file) {
  RegistryImportResult result;
  // A whole regular file: a FIFO or a device would hold the import or never end.
  const std::optional<std::string> bytes = readWholeFile(file.string());
  if (!bytes) {
    result.problems.push_back("cannot read " + file.string() + " (error " + std::to_string(lastError()) + ")");
    return result;
  }
  // One message instead of one per line: nothing can be written while a wineserver runs.
  if (hive::runningWineserverLock(prefixRoot())) {
    result.readable = true;
    result.refusedWhileWineRuns = true;
    result.problems.push_back(hive::wineserverRefusalText(prefixRoot()));
    return result;
  }
  // The batch is made before the Importer. The inner braces destroy the Importer, closing its open
  // key, before Commit, which runs even when lines had problems.
  RegistryBatch batch;
  {
    Importer importer(decodedText(*bytes), result);
    importer.run();
  }
  if (const long error = batch.Commit())
    result.problems.push_back("the changes could not be saved (error " + std::to_string(error) + ": " +
                              RegistryLastProblem() + ")");
  return result;
}

}  // namespace platform
