#include "tunedesk/spyware/registry_values.h"

#include <botan/base64.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace spyware {

namespace {

void Append(std::vector<SavedValue>& rows, const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
  switch (type) {
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
      rows.push_back({name, kSavedString, TextOf(data)});
      break;
    case platform::REG_DWORD:
      if (data.size() == sizeof(uint32_t)) {
        uint32_t number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        rows.push_back({name, kSavedNumber, std::to_string(number)});
      }
      break;
    case platform::REG_BINARY:
      rows.push_back({name, kSavedBinary, Botan::base64_encode(data.data(), data.size())});
      break;
    case platform::REG_MULTI_SZ:
      // Each string up to its NUL; an empty string ends the list.
      for (size_t start = 0; start < data.size();) {
        const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(start), data.end(), uint8_t{0});
        const size_t stop = static_cast<size_t>(end - data.begin());
        if (stop == start) break;
        rows.push_back({name, kSavedMultiString, std::string(data.begin() + static_cast<std::ptrdiff_t>(start), end)});
        start = stop + 1;
      }
      break;
    default:
      break;  // not kept
  }
}

}  // namespace

std::string TextOf(const std::vector<uint8_t>& data) {
  return std::string(data.begin(), std::find(data.begin(), data.end(), uint8_t{0}));
}

std::vector<SavedValue> SavedValuesOf(platform::HKEY key) {
  std::vector<SavedValue> rows;
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  for (uint32_t index = 0; platform::RegEnumValue(key, index, &name, &type, &data) == platform::ERROR_SUCCESS; ++index)
    Append(rows, name, type, data);
  return rows;
}

std::vector<SavedValue> SavedValuesOf(platform::HKEY key, const std::string& name) {
  std::vector<SavedValue> rows;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (platform::RegQueryValueEx(key, name, &type, &data) == platform::ERROR_SUCCESS) Append(rows, name, type, data);
  return rows;
}

long WriteSavedValues(platform::HKEY key, const std::vector<SavedValue>& rows) {
  // Multi-strings are written once all their rows are read: name -> the strings so far.
  std::vector<std::pair<std::string, std::string>> multiStrings;
  long failure = platform::ERROR_SUCCESS;
  const auto note = [&failure](long error) {
    if (failure == platform::ERROR_SUCCESS) failure = error;
  };
  for (const SavedValue& row : rows) {
    switch (row.type) {
      case kSavedString:
        note(platform::RegSetValueEx(key, row.name, platform::REG_SZ, row.text.c_str(), row.text.size() + 1));
        break;
      case kSavedNumber: {
        const uint32_t number = static_cast<uint32_t>(std::strtoul(row.text.c_str(), nullptr, 10));
        note(platform::RegSetValueEx(key, row.name, platform::REG_DWORD, &number, sizeof number));
        break;
      }
      case kSavedBinary: {
        const Botan::secure_vector<uint8_t> bytes = Botan::base64_decode(row.text);
        note(platform::RegSetValueEx(key, row.name, platform::REG_BINARY, bytes.data(), bytes.size()));
        break;
      }
      case kSavedMultiString: {
        auto value = std::find_if(multiStrings.begin(), multiStrings.end(), [&](const auto& m) { return m.first == row.name; });
        if (value == multiStrings.end()) value = multiStrings.insert(multiStrings.end(), {row.name, {}});
        value->second += row.text;
        value->second += '\0';
        break;
      }
      default:
        break;
    }
  }
  for (auto& [name, strings] : multiStrings) {
    strings += '\0';
    note(platform::RegSetValueEx(key, name, platform::REG_MULTI_SZ, strings.data(), strings.size()));
  }
  return failure;
}

}  // namespace spyware
