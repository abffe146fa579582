#include "tunedesk/virus/file_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "common/system/file_version.h"

namespace virus {

FileStamp UnreadableStamp() { return FileStamp{}; }

FileStamp StampOf(const platform::PathResolution& resolved, const platform::FindData& entry) {
  FileStamp stamp = EntryStamp(entry);
  common::CVersion version;
  // The product version is the fixed record's; the language only chooses strings, not read here.
  if (version.Read(resolved, common::kFallbackUserLanguage)) stamp.version = version.ProductVersion();
  return stamp;
}

std::string StampVersionOf(const platform::File& file) {
  common::CVersion version;
  return version.Read(file, common::kFallbackUserLanguage) ? version.ProductVersion() : std::string();
}

FileStamp EntryStamp(const platform::FindData& entry) {
  FileStamp stamp;
  stamp.size = static_cast<std::int64_t>(entry.size & 0xFFFFFFFFu);
  using namespace std::chrono;
  const auto lastWrite = floor<seconds>(entry.times.lastWrite);
  const auto day = floor<days>(lastWrite);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{lastWrite - day};
  stamp.year = static_cast<int>(date.year());
  stamp.month = static_cast<int>(static_cast<unsigned>(date.month()));
  stamp.day = static_cast<int>(static_cast<unsigned>(date.day()));
  stamp.hour = static_cast<int>(time.hours().count());
  stamp.minute = static_cast<int>(time.minutes().count());
  stamp.second = static_cast<int>(time.seconds().count());
  return stamp;
}

std::string StampTimeText(const FileStamp& stamp) {
  char text[80];
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute,
                stamp.second);
  return text;
}

bool ParseStampTime(const std::string& text, FileStamp* stamp) {
  int fields[6];
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
                  &fields[5]) != 6)
    return false;
  stamp->year = fields[0];
  stamp->month = fields[1];
  stamp->day = fields[2];
  stamp->hour = fields[3];
  stamp->minute = fields[4];
  stamp->second = fields[5];
  return true;
}

void FileCache::Load(CppSQLite3DB& history) {
  files_.clear();
  forgotten_.clear();
  nextIdx_.reset();
  CppSQLite3Query rows = history.ExecuteQuery("SELECT idx, path, version, size, lwrite_time FROM file_info;");
  // The next idx comes with the rows: MAX(idx) + 1 as SQL counts it, when every idx is a whole
  // number or NULL (else the first insert asks the table).
  int largest = 0;
  bool wholeNumbers = true;
  while (!rows.IsEof()) {
    CachedFile file;
    file.idx = rows.GetInt(0);
    if (rows.FieldType(0) == SQLITE_INTEGER) largest = std::max(largest, file.idx);
    else if (rows.FieldType(0) != SQLITE_NULL) wholeNumbers = false;
    file.stamp.version = rows.GetString(2);
    const char* size = rows.FieldValue(3);
    file.stamp.size = size ? std::strtoll(size, nullptr, 10) : 0;
    ParseStampTime(rows.GetString(4), &file.stamp);
    files_[rows.GetString(1)] = std::move(file);
    rows.NextRow();
  }
  if (wholeNumbers) nextIdx_ = largest + 1;
}

FileCache::Decision FileCache::Check(const std::string& path, const FileStamp& stamp, bool skipUnchanged) {
  Decision decision;
  const auto found = files_.find(path);
  if (found == files_.end()) {
    decision.write = Write::Insert;
  } else if (found->second.stamp == stamp) {
    decision.skip = skipUnchanged;
  } else {
    decision.write = Write::Update;
    decision.idx = found->second.idx;
    found->second.stamp = stamp;
  }
  return decision;
}

void FileCache::Record(CppSQLite3DB& history, const std::string& path, const FileStamp& stamp,
                       const Decision& decision) {
  // Kept prepared: the same two statements run once per clean file.
  if (decision.write == Write::Update) {
    history.ExecuteKept("UPDATE file_info SET size = ?, version = ?, lwrite_time = ? WHERE idx = ?;",
                        {stamp.size, stamp.version, StampTimeText(stamp), decision.idx});
    return;
  }
  if (decision.write != Write::Insert) return;
  if (!nextIdx_) nextIdx_ = history.ExecuteScalar("SELECT COALESCE(MAX(idx), 0) + 1 FROM file_info;");
  const int idx = *nextIdx_;
  history.ExecuteKept("INSERT INTO file_info (idx, path, version, size, lwrite_time) VALUES (?, ?, ?, ?, ?);",
                      {idx, path, stamp.version, stamp.size, StampTimeText(stamp)});
  nextIdx_ = idx + 1;
}

void FileCache::ForgetGone(const std::string& folder, const std::vector<platform::FindData>& listing) {
  std::unordered_set<std::string_view> listed;
  for (const platform::FindData& entry : listing) listed.insert(entry.name);
  const std::string under = folder + "\\";
  auto row = files_.lower_bound(under);
  while (row != files_.end() && row->first.starts_with(under)) {
    const std::string_view rest = std::string_view(row->first).substr(under.size());
    const size_t separator = rest.find('\\');
    const std::string_view name = rest.substr(0, separator);
    if (listed.count(name)) {
      if (separator == std::string_view::npos) {
        ++row;
      } else {
        // A sub-folder that is there: its rows are its own walk's to judge, and are passed over
        // at once ("]" follows the separator in byte order).
        row = files_.lower_bound(under + std::string(name) + "]");
      }
      continue;
    }
    forgotten_.push_back(row->first);
    row = files_.erase(row);
  }
}

void FileCache::Forget(const std::string& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) return;
  forgotten_.push_back(path);
  files_.erase(found);
}

void FileCache::DeleteForgotten(CppSQLite3DB& history) {
  // A few statements for many paths: a table whose path is no key is read through once per
  // statement, not once per path.
  constexpr size_t kPathsPerStatement = 2000;
  std::vector<std::string> paths;
  paths.swap(forgotten_);
  for (size_t first = 0; first < paths.size(); first += kPathsPerStatement) {
    const size_t count = std::min(kPathsPerStatement, paths.size() - first);
    std::string sql = "DELETE FROM file_info WHERE path IN (?";
    for (size_t n = 1; n < count; ++n) sql += ", ?";
    sql += ");";
    std::vector<SqlValue> params(paths.begin() + static_cast<std::ptrdiff_t>(first),
                                 paths.begin() + static_cast<std::ptrdiff_t>(first + count));
    history.ExecuteUpdate(sql, params);
  }
}

}  // namespace virus
