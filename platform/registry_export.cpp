#include "platform/registry_export.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/well_known_keys.h"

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

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The registry's own limit of nesting; deeper keys (only reachable through a loop of links) are
// not entered.
constexpr size_t kMaxDepth = 512;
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

void appendHexBytes(std::string& out, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(kHexDigits[data[i] >> 4]);
    out.push_back(kHexDigits[data[i] & 0xF]);
    out.push_back(',');
    if (i > 0 && i % kBytesPerHexLine == 0) out += "\\\r\n";
  }
  out += "\r\n";
}

void appendValue(std::string& out, const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
  if (name.empty()) {
    out += "@ = ";
  } else {
    appendQuoted(out, name);
    out += " = ";
  }
  if (type == REG_SZ) {
    const std::string text(data.begin(), data.end());
    appendQuoted(out, std::string_view(text).substr(0, text.find('\0')));
    out += "\r\n";
  } else if (type == REG_DWORD && data.size() == 4) {
    char number[24];
    std::snprintf(number, sizeof number, "dword:%08x\r\n",
                  data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
    out += number;
  } else if (type == REG_BINARY) {
    out += "hex:";
    appendHexBytes(out, data);
  } else {
    // The type in hex, as importers read it (hex(a) for type 10); a number of another size than
    // 4 bytes keeps all its bytes this way too.
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
    out += prefix;
    appendHexBytes(out, data);
  }
}

// The section of one key: nothing when it cannot be opened or its information read.
void appendSection(std::string& out, HKEY parent, const std::string& subKey, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(parent, subKey, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  RegKeyInfo info{};
  if (RegQueryInfoKey(key, &info) == ERROR_SUCCESS) {
    out += "\r\n[";
    out += path;
    out += "]\r\n";
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    for (uint32_t index = 0;; ++index) {
      const long error = RegEnumValue(key, index, &name, &type, &data);
      if (error == ERROR_NO_MORE_ITEMS || (error != ERROR_SUCCESS && index >= info.values)) break;
      if (error == ERROR_SUCCESS) appendValue(out, name, type, data);
    }
  }
  RegCloseKey(key);
}

}  // namespace

HKEY RootKeyByName(std::string_view name, RootNameMatch match) {
  for (const RootName& root : rootNames()) {
    if (name == root.name) return root.key;
    if (match == RootNameMatch::Lenient &&
        (equalsIgnoringAsciiCase(name, root.name) || (root.shortName && equalsIgnoringAsciiCase(name, root.shortName))))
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
  std::string text;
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
  if (root) appendSection(text, root, subPath, path);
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
    if (error == ERROR_SUCCESS && stack.size() < kMaxDepth) {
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
      appendSection(text, current, name, path);
      current = child;
      identity = std::move(childIdentity);
      index = 0;
    } else if (error == ERROR_SUCCESS) {
      ++index;  // too deep: the key's section was not written, nor anything below it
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
    case EntryKind::Missing:
      break;
    case EntryKind::File:
      if (std::optional<std::string> existing = readWholeFile(target)) text = std::move(*existing);
      else return false;
      break;
    default:
      return false;  // only a regular file is ever replaced
  }
  if (text.empty()) text = "REGEDIT4\r\n";
  text += RegistryExportText(root, rootName, subPath);
  return writeWholeFile(target, text);
}

}  // namespace platform
