/*
 * Dumps a registry key and every key below it as text, depth first: each key as a bracketed
 * header, then its values in enumeration order, each with its type number and its data bytes in
 * hex.
 */
#include "tests/support/registry_tree.h"

#include <cstdio>
#include <vector>

namespace testsupport {

namespace {

using namespace platform;

void appendTree(HKEY root, const std::string& path, std::string& out) {
  HKEY key;
  if (RegOpenKeyEx(root, path, KEY_READ, &key) != ERROR_SUCCESS) return;
  out += "[" + path + "]\n";
  std::string name;
  uint32_t type;
  std::vector<uint8_t> data;
  for (uint32_t i = 0; RegEnumValue(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
    out += "  " + name + " (" + std::to_string(type) + ") =";
    for (uint8_t byte : data) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", byte);
      out += hex;
    }
    out += "\n";
  }
  // Subkey names are gathered and the key closed before recursing, so no handle to this key stays
  // open while its subtree is walked.
  std::vector<std::string> subkeys;
  for (uint32_t i = 0; RegEnumKeyEx(key, i, &name) == ERROR_SUCCESS; ++i) subkeys.push_back(name);
  RegCloseKey(key);
  for (const std::string& subkey : subkeys) appendTree(root, path.empty() ? subkey : path + "\\" + subkey, out);
}

}  // namespace

std::string RegistryTree(HKEY root, const std::string& path) {
  std::string out;
  appendTree(root, path, out);
  return out;
}

}  // namespace testsupport
