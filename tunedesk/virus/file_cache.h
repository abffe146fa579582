#pragma once
// The scan cache (table file_info of the virus history database): what a file looked like when it
// was last scanned clean, so that a scan asked to skip unchanged files passes over it unopened.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace virus {

// What a file is compared by: size, product version, last-write time (UTC calendar fields).
struct FileStamp {
  std::int64_t size = -1;  // the low 32 bits of the size; -1 when the attributes could not be read
  std::string version;     // "ProductVersion" of the version resource, empty without one
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a file from its directory entry and the version resource of its path, resolved a
// moment ago (by the walk's platform::PathResolver).
FileStamp StampOf(const platform::PathResolution& resolved, const platform::FindData& entry);
// The part of it its directory entry gives: size and time, no version yet.
FileStamp EntryStamp(const platform::FindData& entry);
// The version part, "ProductVersion" of the version resource (empty without one), of a file the
// caller holds open: the scan takes it from the file it reads.
std::string StampVersionOf(const platform::File& file);
// The stamp of a file whose attributes cannot be read: size -1, time all zero, no version.
FileStamp UnreadableStamp();

// "%d-%d-%d %d:%d:%d", numbers without padding.
std::string StampTimeText(const FileStamp& stamp);
// Parses that text into the time fields; false (fields untouched) when it is not six numbers.
bool ParseStampTime(const std::string& text, FileStamp* stamp);

class FileCache {
 public:
  FileCache() = default;
  ~FileCache();
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  // Opens the cache on this connection, which it works on until Release: checks that file_info can
  // be read (raises the database layer's error otherwise) and reads nothing more yet. The rows are
  // placed at the first file the cache is asked about, or the first folder that is not empty: a
  // scan that meets neither (an empty folder) never reads them, so its start does not grow with
  // the cache. Placing a row reads where it stands (its folder, a hash of its file name and its
  // rowid), not what it holds: the stamp of a row is read from the table when the walk meets its
  // file, so that a cache of many rows costs little time and memory. Of several rows of one path
  // the last wins.
  void Load(CppSQLite3DB& history);
  // Lets go of the connection (and the statement kept prepared on it): to be called before the
  // connection closes, which a statement still prepared on it would keep from closing.
  void Release();

  // The decision for a file about to be scanned.
  enum class Write { None, Insert, Update };
  struct Decision {
    bool skip = false;          // unchanged and unchanged files are skipped: no scan
    Write write = Write::None;  // what Record writes when the file is found clean
    int idx = 0;                // the row an Update changes
  };
  // Unknown path: an INSERT. Known and equal: skip with skipUnchanged, else scan without a
  // statement. Known and different: an UPDATE of its row. A run decides for each path once
  // (CVirusScanRun scans each file once).
  Decision Check(const std::string& path, const FileStamp& stamp, bool skipUnchanged);

  // Writes what the decision asks for a file found clean. A new row takes the next idx, one more
  // than the largest of the table, counted here from the largest that Load read: no new row reads
  // the table through (a table whose idx is no key has no quicker way to its largest). The new row
  // is not kept in memory: a run scans each file once (CVirusScanRun), and the next run reads it
  // with the rest.
  void Record(CppSQLite3DB& history, const std::string& path, const FileStamp& stamp, const Decision& decision);

  // Forgets the rows of files that a whole listing of their folder shows to be gone: files of the
  // folder whose names it does not hold, and every row under a sub-folder whose name it does not
  // hold. A renamed or deleted file leaves no row behind once a scan passes its folder.
  void ForgetGone(const std::string& folder, const std::vector<platform::FindData>& listing);
  // Forgets the row of a file found infected: infected files are never cached, and the row it had
  // when it was clean would stay after its treatment moves it away, or come back with its restore.
  void Forget(const std::string& path);
  // Deletes the rows forgotten since the last call from file_info (every row of each such path).
  // The caller holds the transaction.
  void DeleteForgotten(CppSQLite3DB& history);
  bool HasForgotten() const {
    return !forgottenRows_.empty() || !forgottenPaths_.empty() || !forgottenFolders_.empty();
  }

  bool Contains(const std::string& path);

 private:
  // A row as Load placed it: the hash of its file name (what follows the folder's last separator)
  // and where the table holds it.
  struct Row {
    std::uint64_t nameHash = 0;
    std::int64_t rowid = 0;
  };
  struct CachedFile {
    int idx = 0;
    FileStamp stamp;
  };
  // The row of the path, read from the table; nullopt when the cache holds none. *place tells where
  // it stands in its folder's rows.
  std::optional<CachedFile> Find(const std::string& path, std::vector<Row>** rows = nullptr, size_t* place = nullptr);
  // Reads the row at rowid when it holds exactly this path.
  std::optional<CachedFile> ReadRow(std::int64_t rowid, std::string_view path);
  // Places every row of the table, once per Load.
  void PlaceRows();
  // Takes the rows under the folder (its own and its sub-folders') out of the placed rows.
  void DropRowsUnder(const std::string& folder);

  CppSQLite3DB* history_ = nullptr;
  sqlite3_stmt* readRow_ = nullptr;  // prepared at the first look-up, finalized by Release
  bool placed_ = false;
  // The largest rowid of the table before the run changed it (none for an empty table), read at
  // the first folder found empty: rows of the run's own come after it.
  std::optional<std::int64_t> largestRowid_;
  bool tableReadForGone_ = false;
  // The rows by folder, exactly as the walk spelled it, in byte order (the folders under a folder
  // stand together), each folder's rows in the table's order.
  std::map<std::string, std::vector<Row>, std::less<>> folders_;
  std::vector<std::int64_t> forgottenRows_;  // rowids of rows whose files are gone
  std::vector<std::string> forgottenPaths_;  // paths whose rows are to be deleted
  // Folders found empty before the rows were placed: every row under each, as the table held them
  // at Load, is to be deleted.
  std::vector<std::string> forgottenFolders_;
  std::optional<int> nextIdx_;  // from Load, or the first insert when an idx is no whole number
};

}  // namespace virus
