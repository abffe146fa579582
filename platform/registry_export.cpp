#include "platform/registry_export.h"

#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/well_known_keys.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace platform {
namespace {

struct RootName {
  const char* name;
  const char* shortName;
  HKEY key;
};

const std::array<RootName, 7>& rootNames() {
  static const std::array<RootName, 7> names = {{
      {keys::kClassesRootName, "HKCR", HKEY_CLASSES_ROOT},
      {keys::kCurrentUserName, "HKCU", HKEY_CURRENT_USER},
      {keys::kLocalMachineName, "HKLM", HKEY_LOCAL_MACHINE},
      {keys::kUsersName, "HKU", HKEY_USERS},
      {keys::kPerformanceDataName, nullptr, HKEY_PERFORMANCE_DATA},
      {keys::kCurrentConfigName, "HKCC", HKEY_CURRENT_CONFIG},
      {keys::kDynDataName, nullptr, HKEY_DYN_DATA},
  }};
  return names;
}

// The registry's own limit of nesting; deeper keys (only reachable through a loop of links) are
// not entered.
constexpr size_t kMaxDepth = 512;
// How much of a key's path a message shows: a path 512 levels deep is no help to read whole.
constexpr size_t kShownPathCharacters = 160;

// A key's path for a message: its start and its end when it is long, line breaks made visible.
std::string ShownKeyPath(const std::string& path) {
  std::string shown = path.size() <= kShownPathCharacters ? path
                                                          : path.substr(0, kShownPathCharacters / 2) + "..." +
                                                                path.substr(path.size() - kShownPathCharacters / 2);
  std::string visible;
  for (const char c : shown) {
    if (c == '\r')
      visible += "\\r";
    else if (c == '\n')
      visible += "\\n";
    else
      visible += c;
  }
  return visible;
}
// The first line of hex data carries 22 bytes, every further line 21.
constexpr size_t kBytesPerHexLine = 21;
constexpr char kHexDigits[] = "0123456789abcdef";

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

// wrapped: a backslash line break after every 21st byte past the first 22 (the file's form), but
// never after the last byte: other registry editors (Wine's) read an empty continuation line as the
// end of the file's value and file what follows under the wrong key; else all bytes on one line (the
// form of an exact entry).
void appendHexBytes(std::string& out, const std::vector<uint8_t>& data, bool wrapped = true) {
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(kHexDigits[data[i] >> 4]);
    out.push_back(kHexDigits[data[i] & 0xF]);
    out.push_back(',');
    if (wrapped && i > 0 && i % kBytesPerHexLine == 0 && i + 1 < data.size()) out += "\\\r\n";
  }
  out += "\r\n";
}

// Text of the suite (UTF-8) in the code page of the file; *exact turns false when it cannot hold it.
std::string inCodePage(std::string_view utf8, unsigned codePage, bool* exact) {
  if (codePage == kUtf8CodePage) return std::string(utf8);
  CodePageText text = codePageFromUtf8(utf8, codePage);
  *exact = *exact && text.exact;
  return std::move(text.bytes);
}

bool isTextType(uint32_t type) { return type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// One value's entry in the code page, wrapped as the file has it or on one line.
std::string valueEntry(const std::string& name, uint32_t type, const std::vector<uint8_t>& data, unsigned codePage,
                       bool wrapped, bool* exact) {
  std::string out;
  if (name.empty()) {
    out += "@ = ";
  } else {
    std::string quoted;
    appendQuoted(quoted, name);
    out += inCodePage(quoted, codePage, exact);
    out += " = ";
  }
  if (type == REG_SZ) {
    const std::string text(data.begin(), data.end());
    std::string quoted;
    appendQuoted(quoted, std::string_view(text).substr(0, text.find('\0')));
    out += inCodePage(quoted, codePage, exact);
    out += "\r\n";
  } else if (type == REG_DWORD && data.size() == 4) {
    char number[24];
    std::snprintf(number, sizeof number, "dword:%08x\r\n",
                  data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
    out += number;
  } else if (type == REG_BINARY) {
    out += "hex:";
    appendHexBytes(out, data, wrapped);
  } else {
    // The type in hex, as importers read it (hex(a) for type 10); a number of another size than
    // 4 bytes keeps all its bytes this way too.
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
    out += prefix;
    if (isTextType(type)) {
      // Expandable and multi-strings are text too: REGEDIT4 holds them in the file's code page.
      const std::string text =
          inCodePage(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), codePage, exact);
      appendHexBytes(out, std::vector<uint8_t>(text.begin(), text.end()), wrapped);
    } else {
      appendHexBytes(out, data, wrapped);
    }
  }
  return out;
}

// The comment that keeps an entry the code page cannot hold exact: its UTF-8 on one line, in ASCII.
void appendExactEntry(std::string& out, std::string_view utf8Entry) {
  while (!utf8Entry.empty() && (utf8Entry.back() == '\n' || utf8Entry.back() == '\r')) utf8Entry.remove_suffix(1);
  out += kRegedit4ExactEntry;
  for (const char c : utf8Entry) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte < 0x20 || byte == 0x7F || c == '%') {
      constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
      out.push_back('%');
      out.push_back(kUpperHexDigits[byte >> 4]);
      out.push_back(kUpperHexDigits[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out += "\r\n";
}

void appendValue(std::string& out, const std::string& name, uint32_t type, const std::vector<uint8_t>& data,
                 unsigned codePage) {
  bool exact = true;
  const std::string entry = valueEntry(name, type, data, codePage, true, &exact);
  if (!exact) {
    bool unused = true;
    appendExactEntry(out, valueEntry(name, type, data, kUtf8CodePage, false, &unused));
  }
  out += entry;
}

// The section of one key: nothing when it cannot be opened or its information read.
void appendSection(std::string& out, HKEY parent, const std::string& subKey, const std::string& path,
                   unsigned codePage) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(parent, subKey, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  RegKeyInfo info{};
  if (RegQueryInfoKey(key, &info) == ERROR_SUCCESS) {
    out += "\r\n";
    bool exact = true;
    const std::string line = "[" + inCodePage(path, codePage, &exact) + "]\r\n";
    if (!exact) appendExactEntry(out, "[" + path + "]");
    out += line;
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    for (uint32_t index = 0;; ++index) {
      const long error = RegEnumValue(key, index, &name, &type, &data);
      if (error == ERROR_NO_MORE_ITEMS || (error != ERROR_SUCCESS && index >= info.values)) break;
      if (error == ERROR_SUCCESS) appendValue(out, name, type, data, codePage);
    }
  }
  RegCloseKey(key);
}

bool hasNonAscii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The code page named by the comment after the first line, if there is one before the first key.
std::optional<unsigned> namedCodePage(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.starts_with("[")) break;
    if (line.starts_with(kRegedit4CodePageComment)) {
      const std::string_view number = line.substr(kRegedit4CodePageComment.size());
      if (!number.empty() && number.size() <= 5 && number.find_first_not_of("0123456789") == std::string_view::npos)
        return static_cast<unsigned>(std::stoul(std::string(number)));
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

HKEY RootKeyByName(std::string_view name, RootNameMatch match) {
  for (const RootName& root : rootNames()) {
    if (name == root.name) return root.key;
    if (match == RootNameMatch::Lenient &&
        (equalsIgnoringCase(name, root.name) || (root.shortName && equalsIgnoringCase(name, root.shortName))))
      return root.key;
  }
  return nullptr;
}

std::string RootKeyName(HKEY root) {
  for (const RootName& known : rootNames())
    if (known.key == root) return known.name;
  return {};
}

std::string RegistryExportText(HKEY root, const std::string& rootName, const std::string& subPath) {
  return RegistryExportText(root, rootName, subPath, kUtf8CodePage);
}

std::string RegistryExportText(HKEY root, const std::string& rootName, const std::string& subPath, unsigned codePage,
                               std::string* notWritten) {
  std::string text;
  const auto leftOut = [&](const std::string& why) {
    if (notWritten && notWritten->empty()) *notWritten = why;
  };
  // The keys being exported, from the start down to the one being written: a key reached again
  // through a link while it is one of them is not entered, or a loop of links would never end.
  struct Level {
    HKEY key;
    uint32_t index;
    std::string identity;
  };
  std::vector<Level> stack;
  std::string path = subPath.empty() ? rootName : rootName + "\\" + subPath;
  HKEY current = nullptr;
  if (root && RegOpenKeyEx(root, subPath, KEY_ENUMERATE_SUB_KEYS, &current) != ERROR_SUCCESS) current = nullptr;
  if (root) appendSection(text, root, subPath, path, codePage);
  std::string identity = current ? RegKeyIdentity(current) : std::string();
  const auto onPath = [&](const std::string& candidate) {
    if (candidate.empty()) return false;
    if (candidate == identity) return true;
    for (const Level& level : stack)
      if (level.identity == candidate) return true;
    return false;
  };
  uint32_t index = 0;
  std::string name;
  for (;;) {
    const long error = current ? RegEnumKeyEx(current, index, &name) : ERROR_INVALID_HANDLE;
    if (error == ERROR_SUCCESS && name.find_first_of("\r\n") != std::string::npos) {
      // A section header is one line: such a key (and what lies below it) cannot be written.
      leftOut("the key \"" + ShownKeyPath(path + "\\" + name) +
              "\" holds a line break in its name, which REGEDIT4 cannot hold");
      ++index;
    } else if (error == ERROR_SUCCESS && stack.size() < kMaxDepth) {
      HKEY child = nullptr;
      if (RegOpenKeyEx(current, name, KEY_ENUMERATE_SUB_KEYS, &child) != ERROR_SUCCESS) child = nullptr;
      std::string childIdentity = child ? RegKeyIdentity(child) : std::string();
      if (onPath(childIdentity)) {
        RegCloseKey(child);  // a link back to a key being exported: written where it lies
        ++index;
        continue;
      }
      stack.push_back({current, index, std::move(identity)});
      path += "\\" + name;
      appendSection(text, current, name, path, codePage);
      current = child;
      identity = std::move(childIdentity);
      index = 0;
    } else if (error == ERROR_SUCCESS) {
      // Too deep: the key's section is not written, nor anything below it.
      leftOut("the key \"" + ShownKeyPath(path + "\\" + name) + "\" lies deeper than " + std::to_string(kMaxDepth) +
              " levels");
      ++index;
    } else {
      // The end of this level (or a key that cannot be listed): back to the parent.
      if (current) RegCloseKey(current);
      if (stack.empty()) break;
      current = stack.back().key;
      index = stack.back().index + 1;
      identity = std::move(stack.back().identity);
      stack.pop_back();
      path.resize(path.rfind('\\'));
    }
  }
  return text;
}

bool AppendRegistryExport(const std::filesystem::path& file, HKEY root, const std::string& rootName,
                          const std::string& subPath) {
  // The file is replaced whole (written beside it and renamed over it), never grown in place: an
  // export cut short leaves the file as it was, so an export file that exists is complete.
  const std::string target = file.string();
  std::string text;
  switch (entryKind(target)) {
    case EntryKind::Missing: break;
    case EntryKind::File:
      if (std::optional<std::string> existing = readWholeFile(target))
        text = std::move(*existing);
      else
        return false;
      break;
    default: return false;  // only a regular file is ever replaced
  }
  // An earlier export keeps its code page; one that holds only ASCII reads alike in any.
  const std::optional<unsigned> earlier = hasNonAscii(text) ? Regedit4CodePageOf(text) : std::nullopt;
  const unsigned codePage = earlier.value_or(Regedit4CodePageForNewFile());
  std::string notWritten;
  const std::string sections = RegistryExportText(root, rootName, subPath, codePage, &notWritten);
  // An export without some of its keys is no backup of them: the file stays as it was.
  if (!notWritten.empty()) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return writeWholeFile(target, Regedit4File(text, sections, codePage));
}

unsigned Regedit4CodePageForNewFile() { return prefixAnsiCodePage().value_or(kUtf8CodePage); }

std::optional<unsigned> Regedit4CodePageOf(std::string_view bytes) {
  if (const auto named = namedCodePage(bytes)) return named;
  if (isValidUtf8(bytes)) return kUtf8CodePage;
  return prefixAnsiCodePage();
}

std::string Regedit4File(std::string_view earlier, std::string_view sections, unsigned codePage) {
  std::string text = earlier.empty() ? std::string("REGEDIT4\r\n") : std::string(earlier);
  text += sections;
  // Text of an ANSI code page that would also read as UTF-8 says which it is.
  if (codePage != kUtf8CodePage && hasNonAscii(text) && isValidUtf8(text) && !namedCodePage(text)) {
    const size_t firstLineEnd = text.find('\n');
    text.insert(firstLineEnd == std::string::npos ? text.size() : firstLineEnd + 1,
                std::string(kRegedit4CodePageComment) + std::to_string(codePage) + "\r\n");
  }
  return text;
}

}  // namespace platform
