/*
 * Turns the server's version list text into checked VersionEntry records and picks the ones to
 * update. ParseVersionList cuts the text into lines; EntryOfLine splits each with SplitFields and
 * checks field count, required fields, type and name, converting numbers with DecimalValue.
 * SelectUpdateSet compares each entry with the installed one of its name through Differs.
 * TypeText, HistoryVersion and InstalledPath serve the version database code.
 */
#include "refresher/update/version_list.h"

#include <limits>
#include <optional>

#include "platform/text.h"
#include "platform/windows_path.h"

namespace update {
namespace {

// Fields are trimmed of blanks; line ends never reach a field.
constexpr std::string_view kFieldBlanks = " \t\v\f";

// Every ";" starts a new field, so n semicolons give n + 1 fields: "a; b;" gives "a", "b" and an
// empty last field.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t end; (end = line.find(';', start)) != std::string_view::npos; start = end + 1)
    fields.push_back(platform::trimmed(line.substr(start, end - start), kFieldBlanks));
  fields.push_back(platform::trimmed(line.substr(start), kFieldBlanks));
  return fields;
}

// A component made of dots only: "." and ".." move between folders, and Windows drops trailing
// dots, so "..." would act as ".." there.
bool IsDotsOnly(std::string_view component) {
  // An empty component is not dots-only, so a doubled or trailing separator does not reject a
  // name.
  return !component.empty() && component.find_first_not_of('.') == std::string_view::npos;
}

std::optional<VersionEntry> EntryOfLine(std::string_view line) {
  const std::vector<std::string_view> f = SplitFields(line);
  // A stray ";" makes 13 fields and drops the line instead of shifting its fields.
  if (f.size() != kVersionListFieldCount) return std::nullopt;
  // Fields that must hold something: name, size, date, version, URL, engine version, packed size.
  for (const size_t required : {0u, 1u, 2u, 3u, 6u, 9u, 10u})
    if (f[required].empty()) return std::nullopt;
  VersionEntry entry;
  // The comparison is exact: "file" or "Db" rejects the line.
  if (f[4] == kProgramFileType) {
    entry.type = EntryType::File;
  } else if (f[4] == kDatabaseFileType) {
    entry.type = EntryType::Database;
  } else {
    return std::nullopt;
  }
  if (!IsSafeEntryName(f[0])) return std::nullopt;
  entry.fname = f[0];
  // DecimalValue never fails: "12kb" gives 12 and "abc" gives 0, so a non-numeric size passes as
  // 0.
  entry.fsize = DecimalValue(f[1]);
  entry.fdate = f[2];
  entry.fver = f[3];
  entry.fmd5 = f[5];
  entry.furl = f[6];
  entry.fcmd = f[7];
  entry.fcomment = f[8];
  entry.engineVersion = f[9];
  entry.packedSize = DecimalValue(f[10]);
  entry.updateDate = DecimalValue(f[11]);
  return entry;
}

}  // namespace

int64_t DecimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && platform::kBlanks.find(text[i]) != std::string_view::npos) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // This holds exactly when value * 10 + digit would pass kLimit: after 922337203685477580,
    // digit 7 gives the limit itself and digit 8 clamps to it. A clamped negative ends at -kLimit.
    if (value > (kLimit - digit) / 10) {
      value = kLimit;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

bool IsSafeEntryName(std::string_view fname) {
  if (fname.empty() || platform::isPathSeparator(fname.front())) return false;
  if (fname.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  // Running while start <= size checks the last component too; "bin\..\x" splits into "bin", ".."
  // and "x", and ".." rejects it.
  while (start <= fname.size()) {
    size_t end = start;
    while (end < fname.size() && !platform::isPathSeparator(fname[end])) ++end;
    if (IsDotsOnly(fname.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

std::vector<VersionEntry> ParseVersionList(std::string_view text) {
  std::vector<VersionEntry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    // CR and LF each end a line, so CRLF leaves an empty line between them, skipped here.
    if (end > start)
      if (std::optional<VersionEntry> entry = EntryOfLine(text.substr(start, end - start))) entries.push_back(*entry);
    start = end + 1;
  }
  return entries;
}

std::string_view TypeText(EntryType type) { return type == EntryType::Database ? kDatabaseFileType : kProgramFileType; }

std::string HistoryVersion(const VersionEntry& entry) {
  const size_t slash = entry.engineVersion.find('/');
  // "3.1/build7" gives "build7"; without a slash the whole text is returned.
  return slash == std::string::npos ? entry.engineVersion : entry.engineVersion.substr(slash + 1);
}

std::string InstalledPath(const std::string& installDir, const VersionEntry& entry) {
  const std::string folder = entry.type == EntryType::Database ? platform::joinPath(installDir, "db") : installDir;
  return platform::joinPath(folder, entry.fname);
}

bool Differs(const VersionEntry& listed, const VersionEntry& installed) {
  // A changed fmd5 or furl alone never selects an entry.
  return listed.fver != installed.fver || listed.fdate != installed.fdate || listed.fsize != installed.fsize;
}

std::vector<VersionEntry> SelectUpdateSet(const std::vector<VersionEntry>& list, const InstalledVersions& installed) {
  std::vector<VersionEntry> set;
  for (const VersionEntry& entry : list) {
    const auto found = installed.find(entry.fname);
    // A name listed twice is checked twice and can be selected twice.
    if (found == installed.end() || Differs(entry, found->second)) set.push_back(entry);
  }
  return set;
}

}  // namespace update
