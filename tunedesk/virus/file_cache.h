#pragma once
// The scan cache (table file_info of the virus history database): what a file looked like when it
// was last scanned clean, so that a scan asked to skip unchanged files passes over it unopened.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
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
  // Reads every row of "SELECT idx, path, version, size, lwrite_time FROM file_info;" (the last row
  // of a path wins). Raises the database layer's error.
  void Load(CppSQLite3DB& history);

  // The decision for a file about to be scanned.
  enum class Write { None, Insert, Update };
  struct Decision {
    bool skip = false;          // unchanged and unchanged files are skipped: no scan
    Write write = Write::None;  // what Record writes when the file is found clean
    int idx = 0;                // the row an Update changes
  };
  // Unknown path: an INSERT. Known and equal: skip with skipUnchanged, else scan without a
  // statement. Known and different: an UPDATE, and the cached stamp takes the new values at once.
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
  bool HasForgotten() const { return !forgotten_.empty(); }

  size_t Size() const { return files_.size(); }
  bool Contains(const std::string& path) const { return files_.count(path) != 0; }

 private:
  struct CachedFile {
    int idx = 0;
    FileStamp stamp;
  };
  // By path, exactly as the walk spelled it, in byte order: the rows under a folder stand together.
  std::map<std::string, CachedFile, std::less<>> files_;
  std::vector<std::string> forgotten_;                 // paths whose rows are to be deleted
  std::optional<int> nextIdx_;  // from Load, or the first insert when an idx is no whole number
};

}  // namespace virus
