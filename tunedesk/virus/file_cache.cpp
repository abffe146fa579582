#include "tunedesk/virus/file_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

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

namespace {

// Where a path's file name begins: after the folder's last separator.
size_t NameStart(std::string_view path) {
  const size_t separator = path.rfind('\\');
  return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string_view FolderPart(std::string_view path) {
  const size_t name = NameStart(path);
  return name == 0 ? std::string_view() : path.substr(0, name - 1);
}

std::uint64_t NameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

// The text of a column as the database layer gives it: up to its first NUL, empty for NULL.
std::string_view ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string_view(text) : std::string_view();
}

void RaiseOn(sqlite3* db, int code) { throw CppSQLite3Exception(code, sqlite3_errmsg(db)); }

constexpr const char* kPlaceRows = "SELECT rowid, idx, path FROM file_info;";

}  // namespace

FileCache::~FileCache() { Release(); }

void FileCache::Release() {
  sqlite3_finalize(readRow_);
  readRow_ = nullptr;
  history_ = nullptr;
}

void FileCache::Load(CppSQLite3DB& history) {
  Release();
  folders_.clear();
  forgottenRows_.clear();
  forgottenPaths_.clear();
  forgottenFolders_.clear();
  nextIdx_.reset();
  largestRowid_.reset();
  tableReadForGone_ = false;
  placed_ = false;
  history_ = &history;
  sqlite3* db = history.Handle();
  if (!db) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
  // Prepared now, so that a table that cannot be read stops the scan before it begins, and
  // finalized at once: a statement kept prepared would keep the connection from closing when the
  // history is written back (the session's treatments do not release the cache first).
  sqlite3_stmt* rows = nullptr;
  const int code = sqlite3_prepare_v2(db, kPlaceRows, -1, &rows, nullptr);
  sqlite3_finalize(rows);
  if (code != SQLITE_OK) RaiseOn(db, code);
}

void FileCache::PlaceRows() {
  if (placed_) return;
  if (!history_ || !history_->Handle()) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
  sqlite3* db = history_->Handle();
  sqlite3_stmt* rows = nullptr;
  if (const int code = sqlite3_prepare_v2(db, kPlaceRows, -1, &rows, nullptr); code != SQLITE_OK) RaiseOn(db, code);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalized(rows, sqlite3_finalize);
  // The next idx comes with the rows: MAX(idx) + 1 as SQL counts it, when every idx is a whole
  // number or NULL (else the first insert asks the table).
  int largest = 0;
  bool wholeNumbers = true;
  // Rows of one folder mostly follow each other: its entry is looked up once for them.
  std::vector<Row>* folderRows = nullptr;
  std::string folder;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(rows)) == SQLITE_ROW) {
    const int idxType = sqlite3_column_type(rows, 1);
    if (idxType == SQLITE_INTEGER)
      largest = std::max(largest, sqlite3_column_int(rows, 1));
    else if (idxType != SQLITE_NULL)
      wholeNumbers = false;
    const std::string_view path = ColumnText(rows, 2);
    const std::string_view rowFolder = FolderPart(path);
    if (!folderRows || rowFolder != folder) {
      folder.assign(rowFolder);
      folderRows = &folders_.try_emplace(folder).first->second;
    }
    folderRows->push_back({NameHash(path.substr(NameStart(path))), sqlite3_column_int64(rows, 0)});
  }
  if (code != SQLITE_DONE) {
    folders_.clear();
    RaiseOn(db, code);
  }
  if (wholeNumbers) nextIdx_ = largest + 1;
  placed_ = true;
  // The rows of folders found empty already are deleted by their folder: they are not met again.
  for (const std::string& gone : forgottenFolders_) DropRowsUnder(gone);
}

void FileCache::DropRowsUnder(const std::string& folder) {
  folders_.erase(folder);
  const std::string under = folder + "\\";
  for (auto sub = folders_.lower_bound(under); sub != folders_.end() && sub->first.starts_with(under);)
    sub = folders_.erase(sub);
}

std::optional<FileCache::CachedFile> FileCache::ReadRow(std::int64_t rowid, std::string_view path) {
  if (!history_ || !history_->Handle()) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
  sqlite3* db = history_->Handle();
  if (!readRow_) {
    if (const int code = sqlite3_prepare_v2(
            db, "SELECT idx, path, version, size, lwrite_time FROM file_info WHERE rowid = ?;", -1, &readRow_, nullptr);
        code != SQLITE_OK)
      RaiseOn(db, code);
  }
  // Reset at once: a statement left standing on a row would keep its read open.
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> reset(readRow_, sqlite3_reset);
  sqlite3_bind_int64(readRow_, 1, rowid);
  const int code = sqlite3_step(readRow_);
  if (code == SQLITE_DONE) return std::nullopt;
  if (code != SQLITE_ROW) RaiseOn(db, code);
  // Another path of the same name hash, in the same folder: not this file's row.
  if (ColumnText(readRow_, 1) != path) return std::nullopt;
  CachedFile file;
  file.idx = sqlite3_column_type(readRow_, 0) == SQLITE_NULL ? 0 : sqlite3_column_int(readRow_, 0);
  file.stamp.version = std::string(ColumnText(readRow_, 2));
  const char* size = reinterpret_cast<const char*>(sqlite3_column_text(readRow_, 3));
  file.stamp.size = size ? std::strtoll(size, nullptr, 10) : 0;
  ParseStampTime(std::string(ColumnText(readRow_, 4)), &file.stamp);
  return file;
}

std::optional<FileCache::CachedFile> FileCache::Find(const std::string& path, std::vector<Row>** rows, size_t* place) {
  PlaceRows();
  const auto folder = folders_.find(FolderPart(path));
  if (folder == folders_.end()) return std::nullopt;
  const std::uint64_t nameHash = NameHash(std::string_view(path).substr(NameStart(path)));
  std::vector<Row>& folderRows = folder->second;
  // The last row of the path wins, as it did when every row was read in the table's order.
  for (size_t n = folderRows.size(); n-- > 0;) {
    if (folderRows[n].nameHash != nameHash) continue;
    if (std::optional<CachedFile> file = ReadRow(folderRows[n].rowid, path)) {
      if (rows) *rows = &folderRows;
      if (place) *place = n;
      return file;
    }
  }
  return std::nullopt;
}

bool FileCache::Contains(const std::string& path) { return Find(path).has_value(); }

FileCache::Decision FileCache::Check(const std::string& path, const FileStamp& stamp, bool skipUnchanged) {
  Decision decision;
  const std::optional<CachedFile> found = Find(path);
  if (!found) {
    decision.write = Write::Insert;
  } else if (found->stamp == stamp) {
    decision.skip = skipUnchanged;
  } else {
    decision.write = Write::Update;
    decision.idx = found->idx;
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
  PlaceRows();  // the next idx comes with the rows
  if (!nextIdx_) nextIdx_ = history.ExecuteScalar("SELECT COALESCE(MAX(idx), 0) + 1 FROM file_info;");
  const int idx = *nextIdx_;
  history.ExecuteKept("INSERT INTO file_info (idx, path, version, size, lwrite_time) VALUES (?, ?, ?, ?, ?);",
                      {idx, path, stamp.version, stamp.size, StampTimeText(stamp)});
  nextIdx_ = idx + 1;
}

void FileCache::ForgetGone(const std::string& folder, const std::vector<platform::FindData>& listing) {
  if (!placed_ && listing.empty()) {
    // Every row under an empty folder goes: the table finds them when they are deleted, so that a
    // scan meeting no file never places the rows. Only rows the table held before the run's own.
    if (!tableReadForGone_) {
      if (!history_ || !history_->Handle()) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
      sqlite3* db = history_->Handle();
      sqlite3_stmt* largest = nullptr;
      if (const int code = sqlite3_prepare_v2(db, "SELECT max(rowid) FROM file_info;", -1, &largest, nullptr);
          code != SQLITE_OK)
        RaiseOn(db, code);
      const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalized(largest, sqlite3_finalize);
      if (const int code = sqlite3_step(largest); code != SQLITE_ROW) RaiseOn(db, code);
      // An empty table has no rows under any folder.
      largestRowid_ = sqlite3_column_type(largest, 0) == SQLITE_NULL ? std::optional<std::int64_t>()
                                                                     : sqlite3_column_int64(largest, 0);
      tableReadForGone_ = true;
    }
    if (largestRowid_) forgottenFolders_.push_back(folder);
    return;
  }
  PlaceRows();
  std::unordered_set<std::string_view> listed;
  std::unordered_set<std::uint64_t> listedHashes;
  for (const platform::FindData& entry : listing) {
    listed.insert(entry.name);
    listedHashes.insert(NameHash(entry.name));
  }
  // The folder's own files: every row of a name the listing does not hold.
  if (const auto own = folders_.find(folder); own != folders_.end()) {
    std::erase_if(own->second, [&](const Row& row) {
      if (listedHashes.count(row.nameHash)) return false;
      forgottenRows_.push_back(row.rowid);
      return true;
    });
  }
  // Its sub-folders, and theirs, in byte order.
  const std::string under = folder + "\\";
  auto sub = folders_.lower_bound(under);
  while (sub != folders_.end() && sub->first.starts_with(under)) {
    const std::string_view rest = std::string_view(sub->first).substr(under.size());
    const std::string_view name = rest.substr(0, rest.find('\\'));
    if (listed.count(name)) {
      // A sub-folder that is there: its rows are its own walk's to judge, and are passed over at
      // once ("]" follows the separator in byte order).
      sub = folders_.lower_bound(under + std::string(name) + "]");
      continue;
    }
    for (const Row& row : sub->second) forgottenRows_.push_back(row.rowid);
    sub = folders_.erase(sub);
  }
}

void FileCache::Forget(const std::string& path) {
  std::vector<Row>* rows = nullptr;
  size_t place = 0;
  if (!Find(path, &rows, &place)) return;
  forgottenPaths_.push_back(path);
  // Its rows leave the cache with it; a row of another name of the same hash is read again from
  // the table should its file be met.
  const std::uint64_t nameHash = (*rows)[place].nameHash;
  std::erase_if(*rows, [&](const Row& row) { return row.nameHash == nameHash && ReadRow(row.rowid, path); });
}

void FileCache::DeleteForgotten(CppSQLite3DB& history) {
  // A few statements for many rows: a table whose path is no key is read through once per
  // statement, not once per path.
  constexpr size_t kValuesPerStatement = 2000;
  const auto deleteIn = [&](const char* column, auto values) {
    for (size_t first = 0; first < values.size(); first += kValuesPerStatement) {
      const size_t count = std::min(kValuesPerStatement, values.size() - first);
      std::string sql = std::string("DELETE FROM file_info WHERE ") + column + " IN (?";
      for (size_t n = 1; n < count; ++n) sql += ", ?";
      sql += ");";
      std::vector<SqlValue> params(values.begin() + static_cast<std::ptrdiff_t>(first),
                                   values.begin() + static_cast<std::ptrdiff_t>(first + count));
      history.ExecuteUpdate(sql, params);
    }
  };
  std::vector<std::int64_t> rows;
  rows.swap(forgottenRows_);
  std::vector<std::string> paths;
  paths.swap(forgottenPaths_);
  std::vector<std::string> folders;
  folders.swap(forgottenFolders_);
  deleteIn("rowid", std::move(rows));
  deleteIn("path", std::move(paths));
  // Each folder's rows by the start of their path, compared as the rows were placed: byte for byte
  // (whatever the column's collation). In a UTF-8 database the paths that start with "<folder>\"
  // are those from it up to "<folder>]" in byte order, a comparison the table makes quickly; in
  // another encoding the start of each path is compared itself.
  if (folders.empty()) return;
  const bool utf8 = [&] {
    CppSQLite3Query encoding = history.ExecuteQuery("PRAGMA encoding;");
    return !encoding.IsEof() && encoding.GetString(0) == "UTF-8";
  }();
  for (const std::string& folder : folders) {
    if (utf8)
      history.ExecuteUpdate(
          "DELETE FROM file_info WHERE path >= ? COLLATE BINARY AND path < ? COLLATE BINARY AND rowid <= ?;",
          {folder + "\\", folder + "]", *largestRowid_});
    else
      history.ExecuteUpdate(
          "DELETE FROM file_info WHERE rowid <= ? AND substr(CAST(path AS TEXT), 1, length(?2)) = ?2 COLLATE BINARY;",
          {*largestRowid_, folder + "\\"});
  }
}

}  // namespace virus
