/*
 * Builds section 8 of the report by walking a fixed table of registry locations in order. For each
 * location WalkLocation opens its key for reading and, by its mode, makes one entry from a named
 * value, one per value, or one per subkey. MakeEntry splits the entry's data into items and asks
 * the FileRecordFinder for a file record for each text that the location's FileSource picks.
 * CollectAutostartPoints turns each entry into a one-line record, appends and counts it as soon as
 * it is made, and checks the stop token before each location and each entry.
 */
#include "surveyor/report/autostart_points.h"

#include <algorithm>
#include <exception>

#include "common/registry/well_known_keys.h"
#include "platform/environment.h"

namespace report {
namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
// The root names written into each record and passed to onLocation.
constexpr const char* kMachine = common::keys::kLocalMachineName;
constexpr const char* kUser = common::keys::kCurrentUserName;
// The empty value name reads a key's default value.
constexpr const char* kDefaultValue = "";

// Only expandable text has its environment variables expanded; other types give their text
// unchanged.
std::string TextOf(const RegistryData& data) {
  const std::string text = DataAsText(data);
  return data.type == platform::REG_EXPAND_SZ ? platform::expandEnvironmentStrings(text) : text;
}

// Commas come before quotes: "a,,b," gives "a" and "b"; without a comma, "\"c:\\x.exe\" /s" gives
// "c:\\x.exe". The loop runs while start <= size so the last piece is taken, and min turns npos
// into the end of the text.
std::vector<std::string> TextItems(const std::string& text) {
  std::vector<std::string> items;
  if (text.find(',') != std::string::npos) {
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find(',', start), text.size());
      if (end > start) items.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return items;
  }
  const size_t firstQuote = text.find('"');
  if (firstQuote != std::string::npos) {
    const size_t secondQuote = text.find('"', firstQuote + 1);
    // With a single quote nothing is pushed, so the text gives no items at all.
    if (secondQuote != std::string::npos) items.push_back(text.substr(firstQuote + 1, secondQuote - firstQuote - 1));
    return items;
  }
  if (!text.empty()) items.push_back(text);
  return items;
}

// The texts of an entry that its location turns into file records.
std::vector<std::string> FileTexts(const AutostartLocation& location, const AutostartEntry& entry) {
  switch (location.files) {
    case FileSource::DataItems: return entry.dataItems;
    case FileSource::ValueName: return {entry.valueName};
    // For a key without a backslash, rfind gives npos and npos + 1 wraps to 0, so the whole key is
    // taken.
    case FileSource::SubkeyName: return {entry.key.substr(entry.key.rfind('\\') + 1)};
    case FileSource::None: return {};
  }
  return {};
}

AutostartEntry MakeEntry(const AutostartLocation& location, std::string key, std::string valueName,
                         const std::optional<RegistryData>& data, const FileRecordFinder& finder) {
  // An entry without data, such as an absent named value, has no items, and with DataItems as its
  // source no files either.
  AutostartEntry entry{std::move(key), std::move(valueName), data ? DataItems(*data) : std::vector<std::string>{}, {}};
  // Each text gets a record even when the finder locates nothing, then with empty fields.
  for (const std::string& text : FileTexts(location, entry)) entry.files.push_back(finder.Find(text));
  return entry;
}

// The entries of one location, each handed on as soon as it is made; false when a stop was asked for.
template <class Emit>
bool WalkLocation(const AutostartLocation& location, const FileRecordFinder& finder, std::stop_token stop, Emit emit) {
  // Keys are opened for reading only: the collector changes nothing, and a user who may not write
  // the machine's keys still gets the whole picture.
  const ReadKey key(location.root, location.key);
  // A key that is missing or cannot be opened counts as done, not as stopped.
  if (!key.IsOpen()) return true;
  switch (location.mode) {
    case LocationMode::NamedValue:
      // One entry is made even when the value is absent, then without data items.
      emit(MakeEntry(location, location.key, location.value, key.Value(location.value), finder));
      return true;
    case LocationMode::EveryValue:
      for (NamedData& value : key.Values()) {
        // A stop leaves the entries already handed on.
        if (stop.stop_requested()) return false;
        emit(MakeEntry(location, location.key, value.name, value.data, finder));
      }
      return true;
    case LocationMode::EachSubkey:
      for (const std::string& subkey : key.SubkeyNames()) {
        if (stop.stop_requested()) return false;
        const std::string entryKey = std::string(location.key) + "\\" + subkey;
        std::optional<RegistryData> data;
        // The subkey's value is read by its full path from the root. A nullptr value reads
        // nothing; kDefaultValue is an empty but non-null pointer, so it reads the default value.
        if (location.value) data = ReadValue(location.root, entryKey, location.value);
        emit(MakeEntry(location, entryKey, location.value ? location.value : "", data, finder));
      }
      return true;
  }
  return true;
}

}  // namespace

// Built once on the first call and kept for the program. Records come out in this table's order,
// and a key may appear twice with another mode, as SharedTaskScheduler does.
const std::vector<AutostartLocation>& AutostartLocations() {
  using enum LocationMode;
  using enum FileSource;
  // The keys as the report spells them (the registry finds them without regard to case).
  static const std::vector<AutostartLocation> locations = {
      {HKEY_LOCAL_MACHINE, kMachine, "System\\CurrentControlSet\\Control\\Terminal Server\\Wds\\rdpwd", NamedValue,
       "StartupPrograms", DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", NamedValue,
       "Userinit", DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", NamedValue, "Shell",
       DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", EveryValue, nullptr,
       DataItems},
      {HKEY_CURRENT_USER, kUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", EveryValue, nullptr, DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Classes\\Protocols\\Filter", EachSubkey, "CLSID", DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Classes\\Protocols\\Handler", EachSubkey, "CLSID", DataItems},
      {HKEY_CURRENT_USER, kUser, "Software\\Microsoft\\Internet Explorer\\Desktop\\Components", EachSubkey, "Source",
       DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SharedTaskScheduler",
       EachSubkey, nullptr, None},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Active Setup\\Installed Components", EachSubkey,
       kDefaultValue, SubkeyName},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SharedTaskScheduler",
       EveryValue, nullptr, ValueName},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad",
       EveryValue, nullptr, DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks",
       EveryValue, nullptr, ValueName},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
       EveryValue, nullptr, ValueName},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Classes\\Folder\\shellex\\ColumnHandlers", EachSubkey, nullptr,
       SubkeyName},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
       EachSubkey, nullptr, SubkeyName},
      {HKEY_CURRENT_USER, kUser, "Software\\Microsoft\\Internet Explorer\\URLSearchHooks", EveryValue, nullptr,
       ValueName},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions", EachSubkey, "Exec",
       DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "System\\CurrentControlSet\\Services", EachSubkey, "ImagePath", DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", NamedValue, "BootExecute",
       DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
       NamedValue, "Debugger", DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", EveryValue,
       nullptr, DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", NamedValue, "UIHost",
       DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify", EachSubkey,
       "DllName", DataItems},
      {HKEY_CURRENT_USER, kUser, "Control Panel\\Desktop", NamedValue, "SCRNSAVE.EXE", None},
      {HKEY_LOCAL_MACHINE, kMachine, "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors", EachSubkey, "Driver",
       DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SYSTEM\\CurrentControlSet\\Control\\SecurityProviders", NamedValue,
       "SecurityProviders", DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SYSTEM\\CurrentControlSet\\Control\\Lsa", NamedValue, "Authentication Packages",
       DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SYSTEM\\CurrentControlSet\\Control\\Lsa", NamedValue, "Notification Packages",
       DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SYSTEM\\CurrentControlSet\\Control\\Lsa", NamedValue, "Security Packages",
       DataItems},
      {HKEY_LOCAL_MACHINE, kMachine, "SYSTEM\\CurrentControlSet\\Control\\NetworkProvider\\Order", NamedValue,
       "ProviderOrder", DataItems},
  };
  return locations;
}

std::vector<std::string> DataItems(const RegistryData& data) {
  switch (data.type) {
    case platform::REG_DWORD:
    case platform::REG_DWORD_BIG_ENDIAN: return {DataAsText(data)};
    case platform::REG_MULTI_SZ: return MultiTexts(data);
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ: return TextItems(TextOf(data));
    default: return {};
  }
}

// E.g. "a\r\nb" becomes "a^M^Jb". The reserve is only a lower bound, since each replacement adds
// one character.
std::string OneLineRecord(std::string record) {
  std::string line;
  line.reserve(record.size());
  for (const char c : record) {
    if (c == '\r')
      line += "^M";
    else if (c == '\n')
      line += "^J";
    else
      line += c;
  }
  return line;
}

std::string AutostartRecord(const char* rootName, const AutostartEntry& entry) {
  // The section number 8 is joined to the root name. E.g. root R, key K, value V, items x and y,
  // and one file with company C, description D and path P give "8R;K;V;<x><y>;<C;D;P>;".
  std::string record = "8";
  record += rootName;
  record += ';' + entry.key + ';' + entry.valueName + ';';
  for (const std::string& item : entry.dataItems) record += '<' + item + '>';
  record += ';';
  for (const FileRecord& file : entry.files)
    record += '<' + file.companyName + ';' + file.fileDescription + ';' + file.path + '>';
  record += ';';
  // Line breaks are escaped before kRecordEnd is added, so only the final CR LF ends the line.
  return OneLineRecord(std::move(record)) + kRecordEnd;
}

bool CollectAutostartPoints(const FileRecordFinder& finder, std::stop_token stop, std::string& section, size_t& records,
                            const std::function<void(const std::string&)>& onLocation) {
  try {
    for (const AutostartLocation& location : AutostartLocations()) {
      if (stop.stop_requested()) return false;
      // Told before the key is opened, so a location whose key is missing is still announced.
      onLocation(std::string(location.rootName) + "\\" + location.key);
      try {
        const bool finished = WalkLocation(location, finder, stop, [&](const AutostartEntry& entry) {
          // Appended as each entry is made, so a throw later in the same location keeps the
          // records already appended.
          section += AutostartRecord(location.rootName, entry);
          ++records;
        });
        // A stop inside a location ends the whole walk at once.
        if (!finished) return false;
      } catch (const std::exception&) {
        // A location that fails midway keeps its records so far; the walk goes on.
      }
    }
  } catch (const std::exception&) {
    // The walk itself failed: what was collected stays.
  }
  // A stop that comes after the last location, or while a failure was being caught, still gives
  // false.
  return !stop.stop_requested();
}

}  // namespace report
