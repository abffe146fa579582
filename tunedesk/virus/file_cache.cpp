#include "tunedesk/virus/file_cache.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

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
  CppSQLite3Query rows = history.ExecuteQuery("SELECT idx, path, version, size, lwrite_time FROM file_info;");
  while (!rows.IsEof()) {
    CachedFile file;
    file.idx = rows.GetInt(0);
    file.stamp.version = rows.GetString(2);
    const char* size = rows.FieldValue(3);
    file.stamp.size = size ? std::strtoll(size, nullptr, 10) : 0;
    ParseStampTime(rows.GetString(4), &file.stamp);
    files_[rows.GetString(1)] = std::move(file);
    rows.NextRow();
  }
}

FileCache::Decision FileCache::Check(const std::string& path, const FileStamp& stamp, bool skipUnchanged) {
  Decision decision;
  const auto found = files_.find(path);
  if (found == files_.end()) {
    decision.statement = SqlStatement{
        "INSERT INTO file_info (idx, path, version, size, lwrite_time) "
        "VALUES ((SELECT COALESCE(MAX(idx), 0) FROM file_info) + 1, ?, ?, ?, ?);",
        {path, stamp.version, stamp.size, StampTimeText(stamp)}};
  } else if (found->second.stamp == stamp) {
    decision.skip = skipUnchanged;
  } else {
    decision.statement = SqlStatement{"UPDATE file_info SET size = ?, version = ?, lwrite_time = ? WHERE idx = ?;",
                                      {stamp.size, stamp.version, StampTimeText(stamp), found->second.idx}};
    found->second.stamp = stamp;
  }
  return decision;
}

void FileCache::Inserted(const std::string& path, int idx, const FileStamp& stamp) { files_[path] = {idx, stamp}; }

}  // namespace virus
