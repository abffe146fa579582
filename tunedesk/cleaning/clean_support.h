#pragma once
// Small pieces the three cleaners share: folder comparison, pauses a stop can cut short, the
// backup index files, text trimming and the pace of progress reports.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace cleaning {

// The form in which two Windows paths of folders compare equal: ASCII letters in lower case, "\"
// as the only separator, no trailing separator (a drive root keeps its own).
std::string FolderKey(std::string_view path);

// True when a Windows path can name the host entry: no separator, no control character and none
// of <>:"|?*. Another name would name another file, or none, through a Windows path.
bool WindowsNameable(std::string_view name);

// The text without leading and trailing white space (blank, tab, CR, LF, VT, FF).

// At most `characters` characters of UTF-8 text, never cutting one in two.
std::string Utf8Prefix(std::string_view text, size_t characters);

// A backup index of SystemBackup: lines of fields joined by "|" and ended by CR LF, appended to a
// file made with the hidden attribute. Each line is written whole in one write.
class BackupIndex {
 public:
  // Opens (or creates) the file for appending; Open() tells whether that worked.
  explicit BackupIndex(const std::string& path);
  bool Open() const { return file_.has_value(); }
  // Appends text and CR LF; false when the line could not be written (the record is then missing).
  bool Append(const std::string& text);
  // Appends one record, its fields joined by "|". A record one line cannot carry whole is refused
  // (false, nothing written): a CR or LF in a field would end the line inside it, a "|" in any field
  // but the last would shift the fields after it. A reader splits a line at its first bars, the
  // last field taking the rest of the line (registry data may hold a "|").
  bool AppendRecord(std::initializer_list<std::string_view> fields);

 private:
  std::optional<platform::File> file_;
};

// Creates the folder and any missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& folder);

// Spaces the reports of a walk that meets many items: Due() is true at most every interval.
class ReportPace {
 public:
  explicit ReportPace(std::chrono::milliseconds interval = std::chrono::milliseconds(80)) : interval_(interval) {}
  bool Due();

 private:
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point next_{};
};

}  // namespace cleaning
