#pragma once
// Registry values as the backup database keeps them (registry_regvalue): a type code and a text.
//   1 a string (REG_SZ): its text
//   2 a double word (REG_DWORD of 4 bytes): its decimal value
//   3 binary data (REG_BINARY): Base64 without line breaks
//   4 one string of a multi-string: one row per string, in order, all with the value's name
//   5 a value kept whole: its registry type in decimal, ":", and the Base64 of its bytes
// Codes 1 to 4 are used for every value they give back byte for byte and type for type, so those
// rows read as they always have. Every other value (an expandable string, a number of another
// size or byte order, a string without its one closing NUL, a multi-string holding an empty string,
// the types without a text form) is kept as one row of code 5. A reader that knows only codes 1
// to 4 passes code 5 over, as it passes over every code it does not know.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace spyware {

enum SavedType : int {
  kSavedString = 1,
  kSavedNumber = 2,
  kSavedBinary = 3,
  kSavedMultiString = 4,
  kSavedWhole = 5,
};

struct SavedValue {
  std::string name;
  int type = kSavedString;
  std::string text;
  bool operator==(const SavedValue&) const = default;
};

// Registry data as text: up to its first NUL.
std::string TextOf(const std::vector<uint8_t>& data);

// The rows that keep one value of the registry: its type and bytes come back from them exactly.
std::vector<SavedValue> SavedRowsOf(const std::string& name, uint32_t type, const std::vector<uint8_t>& data);

// The rows of every value of the key, in the key's order; of one value (none when it is missing).
std::vector<SavedValue> SavedValuesOf(platform::HKEY key);
std::vector<SavedValue> SavedValuesOf(platform::HKEY key, const std::string& name);

// A value as the rows give it back.
struct RestoredValue {
  std::string name;
  uint32_t type = platform::REG_NONE;
  std::vector<uint8_t> data;
  bool operator==(const RestoredValue&) const = default;
};

// The values the rows give back, in the order of their first rows: the strings of a multi-string
// gathered in the rows' order into one value. Rows of an unknown type are passed over; a Base64
// text that does not decode, or a code 5 text without its type, raises std::invalid_argument.
std::vector<RestoredValue> ValuesOfRows(const std::vector<SavedValue>& rows);

// Writes the values of the rows into the key. ERROR_SUCCESS, or the error of the first value that
// could not be written. Raises as ValuesOfRows.
long WriteSavedValues(platform::HKEY key, const std::vector<SavedValue>& rows);

}  // namespace spyware
