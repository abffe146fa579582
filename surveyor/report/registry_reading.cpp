/*
 * Reads registry keys through the platform layer and turns their data into the report's texts. A
 * ReadKey opens one key in its constructor and closes it in its destructor. Its listing methods
 * walk indices from zero until the platform returns anything but success, so a failure partway
 * through ends the list early. The free functions convert RegistryData by its type: numbers come
 * from their first four bytes and texts run up to their first NUL.
 */
#include "surveyor/report/registry_reading.h"

#include <algorithm>
#include <cstring>

#include "common/registry/well_known_keys.h"
#include "platform/hive_text.h"

namespace report {
namespace {

std::string FirstText(const std::vector<uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  // With no NUL in the bytes, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

// A 32-bit number as its four stored bytes read in the machine's order; shorter data is padded
// with zero bytes.
uint32_t StoredNumber(const std::vector<uint8_t>& bytes) {
  uint32_t value = 0;
  // Copying at most four bytes keeps short data from being overread; bytes 01 02 on a
  // little-endian machine give 0x0201.
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
  return value;
}

bool IsNumber(const RegistryData& data) {
  return data.type == platform::REG_DWORD || data.type == platform::REG_DWORD_BIG_ENDIAN;
}

}  // namespace

ReadKey::ReadKey(platform::HKEY root, const std::string& path) {
  // key_ is reset on failure so that IsOpen, the listing methods and the destructor all see a key
  // that was never opened.
  if (platform::RegOpenKeyEx(root, path, platform::KEY_READ, &key_) != platform::ERROR_SUCCESS) key_ = nullptr;
}

ReadKey::~ReadKey() {
  if (key_) platform::RegCloseKey(key_);
}

std::vector<std::string> ReadKey::SubkeyNames() const {
  std::vector<std::string> names;
  if (!key_) return names;
  std::string name;
  for (uint32_t index = 0; platform::RegEnumKeyEx(key_, index, &name) == platform::ERROR_SUCCESS; ++index)
    names.push_back(name);
  return names;
}

std::vector<NamedData> ReadKey::Values() const {
  std::vector<NamedData> values;
  if (!key_) return values;
  NamedData value;
  for (uint32_t index = 0;
       platform::RegEnumValue(key_, index, &value.name, &value.data.type, &value.data.bytes) == platform::ERROR_SUCCESS;
       ++index)
    values.push_back(value);
  return values;
}

std::optional<RegistryData> ReadKey::Value(const std::string& name) const {
  if (!key_) return std::nullopt;
  RegistryData data;
  if (platform::RegQueryValueEx(key_, name, &data.type, &data.bytes) != platform::ERROR_SUCCESS) return std::nullopt;
  return data;
}

std::optional<RegistryData> ReadValue(platform::HKEY root, const std::string& path, const std::string& name) {
  return ReadKey(root, path).Value(name);
}

std::string ClassKey(const std::string& classId) { return std::string(common::keys::kClsidName) + "\\" + classId; }

std::string ClassServerKey(const std::string& classId) {
  return ClassKey(classId) + "\\" + common::keys::kInprocServer32Name;
}

std::string DataAsText(const RegistryData& data) {
  switch (data.type) {
    case platform::REG_DWORD:
    // The cast makes a stored 0xFFFFFFFF read as "-1"; big-endian numbers are read in the
    // machine's order, not swapped.
    case platform::REG_DWORD_BIG_ENDIAN: return std::to_string(static_cast<int32_t>(StoredNumber(data.bytes)));
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
    case platform::REG_MULTI_SZ: return FirstText(data.bytes);
    case platform::REG_LINK: {
      // A link's target is kept as UTF-16 bytes, as Windows stores it.
      const std::string text = platform::hive::toUtf8(platform::hive::unitsOfBytes(data.bytes));
      return text.substr(0, text.find('\0'));
    }
    default: return "";
  }
}

std::string DataAsText(const std::optional<RegistryData>& data) { return data ? DataAsText(*data) : std::string(); }

std::optional<uint32_t> DataAsNumber(const RegistryData& data) {
  if (!IsNumber(data)) return std::nullopt;
  return StoredNumber(data.bytes);
}

std::vector<std::string> MultiTexts(const RegistryData& data) {
  std::vector<std::string> texts;
  const std::string all(data.bytes.begin(), data.bytes.end());
  // Splits at each NUL and stops at the first empty text: bytes "a\0bc\0\0" give "a" and "bc". A
  // missing final NUL still keeps the last text, because find's npos is clipped to the size.
  for (size_t start = 0; start < all.size();) {
    const size_t end = std::min(all.find('\0', start), all.size());
    if (end == start) break;
    texts.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return texts;
}

}  // namespace report
