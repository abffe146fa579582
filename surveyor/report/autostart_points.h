#pragma once
// Section 8 of the report: further autostart points, one record per entry of a fixed list of
// registry locations, with the entry's data items and the files they name.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "surveyor/report/file_records.h"
#include "surveyor/report/registry_reading.h"

namespace report {

// How a location gives its entries.
enum class LocationMode {
  NamedValue,  // one entry: the named value of the key itself
  EveryValue,  // one entry per value of the key, named after it
  EachSubkey,  // one entry per subkey (key\subkey), its value the named value of the subkey
};

// Which texts of an entry become file records.
enum class FileSource { DataItems, ValueName, SubkeyName, None };

struct AutostartLocation {
  platform::HKEY root;
  const char* rootName;
  const char* key;
  LocationMode mode;
  // The named value; nullptr: the entries of an EachSubkey location have no value.
  const char* value;
  FileSource files;
};

// The locations in the order they are walked.
const std::vector<AutostartLocation>& AutostartLocations();

// The data items of a value: a 32-bit number gives the number in decimal; a multi-text each of its
// texts; a text or expandable text (expanded) with a "," each non-empty piece between commas, else
// with two double quotes the text between the first two, else with one double quote nothing, else
// the whole text when not empty. Other data gives none.
std::vector<std::string> DataItems(const RegistryData& data);

struct AutostartEntry {
  std::string key;        // the entry's key below its root
  std::string valueName;  // "" when the entry has no value
  std::vector<std::string> dataItems;
  std::vector<FileRecord> files;
};

// The end of every record of the report: a record is one line.
inline constexpr const char* kRecordEnd = "\r\n";

// A record's text with each CR and LF inside it written as "^M" and "^J", so that registry names and
// data holding line breaks stay within their one record and can never end it or start another.
std::string OneLineRecord(std::string record);

// "8ROOT;KEY;VALUE;<item>...;<company;description;path>...;" and CR LF.
std::string AutostartRecord(const char* rootName, const AutostartEntry& entry);

// The records of every location in order, appended to section. A location whose key cannot be
// opened gives nothing; a failure in one location or in the whole walk keeps the records made
// until then. Returns false when a stop was asked for (the records so far stay in section).
// onLocation is told each location's root and key before it is read.
bool CollectAutostartPoints(const FileRecordFinder& finder, std::stop_token stop, std::string& section, size_t& records,
                            const std::function<void(const std::string&)>& onLocation);

}  // namespace report
