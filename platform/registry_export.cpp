#include "platform/registry_export.h"
#include "platform/well_known_keys.h"

#include <array>
#include <cstdio>
#include <memory>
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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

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

bool AppendRegistryExport(const std::filesystem::path& file, HKEY root, const std::string& rootName,
                          const std::string& subPath) {
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "ab"));
  if (!out) return false;
  std::string text;
  if (std::fseek(out.get(), 0, SEEK_END) != 0) return false;
  if (std::ftell(out.get()) == 0) text += "REGEDIT4\r\n";

  struct Level {
    HKEY key;
    uint32_t index;
  };
  std::vector<Level> stack;
  std::string path = subPath.empty() ? rootName : rootName + "\\" + subPath;
  HKEY current = nullptr;
  if (root && RegOpenKeyEx(root, subPath, KEY_ENUMERATE_SUB_KEYS, &current) != ERROR_SUCCESS) current = nullptr;
  if (root) appendSection(text, root, subPath, path);
  uint32_t index = 0;
  std::string name;
  for (;;) {
    const long error = current ? RegEnumKeyEx(current, index, &name) : ERROR_INVALID_HANDLE;
    if (error == ERROR_SUCCESS && stack.size() < kMaxDepth) {
      stack.push_back({current, index});
      path += "\\" + name;
      appendSection(text, current, name, path);
      HKEY child = nullptr;
      if (RegOpenKeyEx(current, name, KEY_ENUMERATE_SUB_KEYS, &child) != ERROR_SUCCESS) child = nullptr;
      current = child;
      index = 0;
    } else if (error == ERROR_SUCCESS) {
      ++index;  // too deep: the key's section was not written, nor anything below it
    } else {
      // The end of this level (or a key that cannot be listed): back to the parent.
      if (current) RegCloseKey(current);
      if (stack.empty()) break;
      current = stack.back().key;
      index = stack.back().index + 1;
      stack.pop_back();
      path.resize(path.rfind('\\'));
    }
    if (text.size() > (1 << 16)) {
      if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) {
        if (current) RegCloseKey(current);
        for (const Level& level : stack) RegCloseKey(level.key);
        return false;
      }
      text.clear();
    }
  }
  if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) return false;
  return std::fflush(out.get()) == 0;
}

}  // namespace platform
