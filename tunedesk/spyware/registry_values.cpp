/*
 * Converts registry values to the backup database's text rows and back. SavedRowsOf tries the
 * readable codes first. It decodes them again with ValuesOfRows and keeps them only when they give
 * back exactly one value equal in name, type and bytes; otherwise it stores one whole row.
 * ValuesOfRows merges rows by name into values, and WriteSavedValues writes those values into a
 * key. Base64 is done with Botan, and any decode failure becomes std::invalid_argument.
 */
#include "tunedesk/spyware/registry_values.h"

#include <botan/base64.h>
#include <botan/exceptn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace spyware {

namespace {

// The Base64 alphabet holds no ':', so the first ':' always ends the type.
constexpr char kWholeTypeSeparator = ':';

std::string Base64Of(const std::vector<uint8_t>& data) { return Botan::base64_encode(data.data(), data.size()); }

// Botan's error is rethrown as std::invalid_argument, the one exception type callers are told to
// expect.
std::vector<uint8_t> BytesOfBase64(const std::string& text) {
  try {
    const Botan::secure_vector<uint8_t> bytes = Botan::base64_decode(text);
    return {bytes.begin(), bytes.end()};
  } catch (const Botan::Exception& error) {
    throw std::invalid_argument(std::string("a saved value that is no Base64: ") + error.what());
  }
}

std::vector<uint8_t> BytesOfText(const std::string& text) {
  // One NUL is appended, so "ab" becomes 'a','b',0, the bytes a string value is compared against.
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// The rows of codes 1 to 4 for a value; none for a type they do not know.
std::vector<SavedValue> ReadableRowsOf(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
  std::vector<SavedValue> rows;
  switch (type) {
    // TextOf stops at the first NUL, so a string with an embedded NUL or without its closing NUL
    // does not restore equal and falls back to a whole row.
    case platform::REG_SZ: rows.push_back({name, kSavedString, TextOf(data)}); break;
    case platform::REG_DWORD:
      // Any other size gives no row, which forces a whole row. The number is copied in native byte
      // order, and restoring copies it back the same way.
      if (data.size() == sizeof(uint32_t)) {
        uint32_t number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        rows.push_back({name, kSavedNumber, std::to_string(number)});
      }
      break;
    case platform::REG_BINARY: rows.push_back({name, kSavedBinary, Base64Of(data)}); break;
    case platform::REG_MULTI_SZ:
      // Each string up to its NUL; an empty string ends the list.
      for (size_t start = 0; start < data.size();) {
        const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(start), data.end(), uint8_t{0});
        const size_t stop = static_cast<size_t>(end - data.begin());
        // An empty string ends the list, so 'a',0,'b',0,0 gives "a" and "b". Data without a final
        // NUL still yields its last string, but the restored bytes gain one NUL and no longer
        // match.
        if (stop == start) break;
        rows.push_back({name, kSavedMultiString, std::string(data.begin() + static_cast<std::ptrdiff_t>(start), end)});
        start = stop + 1;
      }
      break;
    default: break;
  }
  return rows;
}

SavedValue WholeRowOf(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
  // For example, type 11 with bytes 1,2 gives "11:AQI=".
  return {name, kSavedWhole, std::to_string(type) + kWholeTypeSeparator + Base64Of(data)};
}

RestoredValue WholeValueOf(const SavedValue& row) {
  const size_t separator = row.text.find(kWholeTypeSeparator);
  const std::string typeText = row.text.substr(0, separator);
  char* end = nullptr;
  const unsigned long long type = std::strtoull(typeText.c_str(), &end, 10);
  // strtoull accepts leading spaces and signs, so the digit check is what rejects texts such as "
  // 1" or "-1".
  if (separator == std::string::npos || typeText.empty() || *end != '\0' ||
      typeText.find_first_not_of("0123456789") != std::string::npos || type > UINT32_MAX)
    throw std::invalid_argument("a saved value without its registry type: " + row.text);
  return {row.name, static_cast<uint32_t>(type), BytesOfBase64(row.text.substr(separator + 1))};
}

}  // namespace

std::string TextOf(const std::vector<uint8_t>& data) {
  return std::string(data.begin(), std::find(data.begin(), data.end(), uint8_t{0}));
}

std::vector<SavedValue> SavedRowsOf(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
  std::vector<SavedValue> rows = ReadableRowsOf(name, type, data);
  // Readable rows only where they give the value back as it is.
  const std::vector<RestoredValue> restored = ValuesOfRows(rows);
  if (restored.size() == 1 && restored.front() == RestoredValue{name, type, data}) return rows;
  return {WholeRowOf(name, type, data)};
}

std::vector<SavedValue> SavedValuesOf(platform::HKEY key) {
  std::vector<SavedValue> rows;
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Enumeration ends at the first index that does not answer ERROR_SUCCESS.
  for (uint32_t index = 0; platform::RegEnumValue(key, index, &name, &type, &data) == platform::ERROR_SUCCESS; ++index)
    for (SavedValue& row : SavedRowsOf(name, type, data)) rows.push_back(std::move(row));
  return rows;
}

std::vector<SavedValue> SavedValuesOf(platform::HKEY key, const std::string& name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // A value that cannot be read gives no rows.
  if (platform::RegQueryValueEx(key, name, &type, &data) != platform::ERROR_SUCCESS) return {};
  return SavedRowsOf(name, type, data);
}

std::vector<RestoredValue> ValuesOfRows(const std::vector<SavedValue>& rows) {
  std::vector<RestoredValue> values;
  std::vector<bool> multiString;  // per value: its strings still take the list's closing NUL
  // Values are found by name with a linear search, so the result keeps the order of each name's
  // first row. A new value starts as REG_NONE with no data.
  const auto valueNamed = [&](const std::string& name) -> size_t {
    const auto found =
        std::find_if(values.begin(), values.end(), [&](const RestoredValue& v) { return v.name == name; });
    if (found != values.end()) return static_cast<size_t>(found - values.begin());
    values.push_back({name, platform::REG_NONE, {}});
    multiString.push_back(false);
    return values.size() - 1;
  };
  for (const SavedValue& row : rows) {
    switch (row.type) {
      case kSavedString: {
        const size_t at = valueNamed(row.name);
        // A later row of the same name replaces what earlier rows built.
        values[at] = {row.name, platform::REG_SZ, BytesOfText(row.text)};
        multiString[at] = false;
        break;
      }
      case kSavedNumber: {
        const uint32_t number = static_cast<uint32_t>(std::strtoul(row.text.c_str(), nullptr, 10));
        std::vector<uint8_t> bytes(sizeof number);
        std::memcpy(bytes.data(), &number, sizeof number);
        const size_t at = valueNamed(row.name);
        values[at] = {row.name, platform::REG_DWORD, std::move(bytes)};
        multiString[at] = false;
        break;
      }
      case kSavedBinary: {
        const size_t at = valueNamed(row.name);
        values[at] = {row.name, platform::REG_BINARY, BytesOfBase64(row.text)};
        multiString[at] = false;
        break;
      }
      case kSavedMultiString: {
        const size_t at = valueNamed(row.name);
        // The first multi-string row after any other row restarts the value. Later ones append
        // their text with its NUL.
        if (!multiString[at]) values[at] = {row.name, platform::REG_MULTI_SZ, {}};
        multiString[at] = true;
        const std::vector<uint8_t> text = BytesOfText(row.text);
        values[at].data.insert(values[at].data.end(), text.begin(), text.end());
        break;
      }
      case kSavedWhole: {
        const size_t at = valueNamed(row.name);
        values[at] = WholeValueOf(row);
        multiString[at] = false;
        break;
      }
      default: break;
    }
  }
  for (size_t at = 0; at < values.size(); ++at)
    if (multiString[at]) values[at].data.push_back(0);  // the empty string that ends the list
  return values;
}

long WriteSavedValues(platform::HKEY key, const std::vector<SavedValue>& rows) {
  long failure = platform::ERROR_SUCCESS;
  for (const RestoredValue& value : ValuesOfRows(rows)) {
    // Every value is written even after a failure; only the first error is kept.
    const long written = platform::RegSetValueEx(key, value.name, value.type, value.data.data(), value.data.size());
    if (failure == platform::ERROR_SUCCESS) failure = written;
  }
  return failure;
}

}  // namespace spyware
