#pragma once
// Registry values as the backup database keeps them (registry_regvalue): a type code and a text.
//   1 a string (REG_SZ, and REG_EXPAND_SZ, whose text is kept unexpanded)
//   2 a double word, its decimal value
//   3 binary data, Base64 without line breaks
//   4 one string of a multi-string: one row per string, in order, all with the value's name
// Values of other types are not kept.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace spyware {

enum SavedType : int { kSavedString = 1, kSavedNumber = 2, kSavedBinary = 3, kSavedMultiString = 4 };

struct SavedValue {
  std::string name;
  int type = kSavedString;
  std::string text;
  bool operator==(const SavedValue&) const = default;
};

// Registry data as text: up to its first NUL.
std::string TextOf(const std::vector<uint8_t>& data);

// The rows of every value of the key, in the key's order; of one value (none when it is missing or
// of a type that is not kept).
std::vector<SavedValue> SavedValuesOf(platform::HKEY key);
std::vector<SavedValue> SavedValuesOf(platform::HKEY key, const std::string& name);

// Writes the values of the rows into the key: the strings of a multi-string gathered in the rows'
// order into one value. ERROR_SUCCESS, or the error of the first value that could not be written.
// Rows of an unknown type are passed over; a Base64 text that does not decode raises
// std::invalid_argument.
long WriteSavedValues(platform::HKEY key, const std::vector<SavedValue>& rows);

}  // namespace spyware
