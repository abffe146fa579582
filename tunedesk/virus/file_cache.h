#pragma once
// The scan cache (table file_info of the virus history database): what a file looked like when it
// was last scanned clean, so that a scan asked to skip unchanged files passes over it unopened.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/database/CppSQLite3.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tunedesk/virus/statement_batch.h"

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
  struct Decision {
    bool skip = false;                       // unchanged and unchanged files are skipped: no scan
    std::optional<SqlStatement> statement;   // to run when the file is found clean
  };
  // Unknown path: an INSERT. Known and equal: skip with skipUnchanged, else scan without a
  // statement. Known and different: an UPDATE, and the cached stamp takes the new values at once.
  Decision Check(const std::string& path, const FileStamp& stamp, bool skipUnchanged);

  // After an INSERT of Check has run: the path is known from now on under the row's idx, so a
  // second walk of the same folder in one run neither inserts it twice nor scans it needlessly.
  void Inserted(const std::string& path, int idx, const FileStamp& stamp);

  size_t Size() const { return files_.size(); }
  bool Contains(const std::string& path) const { return files_.count(path) != 0; }

 private:
  struct CachedFile {
    int idx = 0;
    FileStamp stamp;
  };
  std::unordered_map<std::string, CachedFile> files_;  // by path, exactly as the walk spelled it
};

}  // namespace virus
