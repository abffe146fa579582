#pragma once
// The file-system filter driver of real-time protection (the kernel driver behind the eFilter
// service), standing in through inotify, and the agent's side of what it reports: opening a
// reported file for scanning without ever blocking, and the stamp that tells a changed file from
// an unchanged one.
//
// The driver runs in the program that starts its service (platform/services.h): register it under
// the service name, then startService and openDevice. Its device answers these control codes:
//
//   FILTER_IOCTL_ATTACH      0x8D000004  no input, no output: the watcher is created
//   FILTER_IOCTL_ENABLE      0x8D000010  no input, no output: watching begins
//   FILTER_IOCTL_SET_DRIVES  0x8D000000  4 bytes in, the same 4 bytes out: the drives to watch,
//                                        bit i for the letter 'A' + i
//   FILTER_IOCTL_COLLECT     0x8D00000B  no input; up to 0xFFF3 bytes out: the pending records
//   FILTER_IOCTL_DETACH      0x8D00000C  no input, no output: watching ends
//
// A call out of order (watching before attaching) or an unknown code answers ERROR_INVALID_FUNCTION,
// a drive mask of another size than 4 bytes ERROR_INVALID_PARAMETER.
//
// A record is a text of TAB-separated fields ended by a zero byte and padded with zero bytes to the
// next multiple of 4; records lie end to end in the collected bytes. Field 1 says what happened,
// field 2 is the file's full Windows path ("C:\Users\kim\a.exe"):
//   W  the file was written (closed after writing)
//   M  the file was moved or renamed into a watched folder
//   L  a new hard link to an existing file appeared
//   N  the file lies in a folder that appeared (created, or moved in) and was not watched before
//   C  the file changed while events were lost, found by walking its folder again (below)
// Only regular files are reported, each path at most once while it waits to be collected.
//
// Watching: every folder of the watched drives without following any symbolic link (so never out of
// the drive, never in a loop), each folder once however it is reached (by device and inode). The
// folders that matter most are walked first: the user's startup, desktop, documents, application
// data and start menu folders, the profile, the shared ones, the Windows folder and Program Files;
// then each drive from its root. A folder that appears is watched as it appears, and the files
// already in it are reported, so nothing written into a new folder is missed. Without a change the
// driver's thread sleeps in the kernel and costs nothing.
//
// The system's limit of watched folders (fs.inotify.max_user_watches): the folders beyond it are not
// watched, which is written once to standard error; the walk goes on to count them, and the driver
// tells every program how many (filterWatchState).
//
// Nothing is lost when events come faster than they are taken: when the system's event queue
// overflows, every watched folder is walked again once the pending list has room, and each regular
// file changed since the queue was last seen empty is reported ('C'); when the pending list is full
// (pendingLimit), the folder of a file that found no room is walked again in the same way once the
// list has room. A file already reported as it is now (same path and stamp) is not reported again,
// so a flood of new files gives one record each. Memory stays bounded: the pending list by its
// limit, the folders owed a walk by the folders watched, the reports remembered for telling
// duplicates apart by a fixed number.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace platform {

constexpr uint32_t FILTER_IOCTL_SET_DRIVES = 0x8D000000, FILTER_IOCTL_ATTACH = 0x8D000004,
                   FILTER_IOCTL_COLLECT = 0x8D00000B, FILTER_IOCTL_DETACH = 0x8D00000C,
                   FILTER_IOCTL_ENABLE = 0x8D000010;
// The most bytes one collect returns.
constexpr size_t kFilterCollectCapacity = 0xFFF3;

struct FilterDriverOptions {
  // At most this many folders are watched (0: as many as the system allows). Lets a test reach the
  // limit without changing the machine's own.
  size_t watchLimit = 0;
  // At most this many records wait to be collected; the folders of more are walked again once
  // there is room.
  size_t pendingLimit = 200000;
  // Called on the driver's thread before it reads the system's events: a test holds it back there
  // to make the system's event queue overflow.
  std::function<void()> beforeReadingEvents;
};

// Makes startService(serviceName) run the stand-in in this program (replacing an earlier
// registration of the name).
void registerFilterDriver(std::string_view serviceName, FilterDriverOptions options = {});

// What the stand-in running in this program is doing (all zero when none runs).
struct FilterDriverStatus {
  bool watching = false;
  bool initialWalkDone = false;  // every folder of the watched drives has been visited once
  size_t watchedFolders = 0;
  bool watchLimitReached = false;
  size_t unwatchedFolders = 0;  // found beyond the watch limit
  uint64_t eventQueueOverflows = 0;
  uint64_t catchUpWalks = 0;       // walks of folders that lost events
  uint64_t recordsLost = 0;        // files of new folders beyond the watch limit that found the pending list full
  uint64_t unreportableNames = 0;  // a path holding a TAB, which the record layout cannot carry
  size_t recordsWaiting = 0;       // reported and not yet collected
};
FilterDriverStatus filterDriverStatus();

// Called (on the driver's thread) whenever new records wait to be collected, as the event a driver
// sets for its client: the client collects at once instead of at its next poll. Empty: nobody.
void onFilterRecordsWaiting(std::function<void()> notice);

// How much the filter driver of this prefix watches, as any program sees it once its first walk is
// done; nullopt before that, and once it stopped.
struct FilterWatchState {
  size_t watchedFolders = 0;
  size_t unwatchedFolders = 0;  // beyond the limit: not watched
  size_t watchLimit = 0;        // the limit of watched folders in force
};
// As the driver last told it: a driver whose program was killed leaves its last words, so look while
// its service runs.
std::optional<FilterWatchState> filterWatchState(std::string_view serviceName);

// The limit to raise fs.inotify.max_user_watches to so that every folder is watched, with room for
// the folders still to come (a multiple of 65,536).
size_t suggestedWatchLimit(const FilterWatchState& state);

// ---------------------------------------------------------------------------------------------------
// The scanning side.

// Who a file is and how it was when looked at: a file rewritten, replaced or touched has another stamp.
struct FileChangeStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0, changedNs = 0;  // last write and last status change, in nanoseconds
  bool operator==(const FileChangeStamp&) const = default;
};

// The stamp of a regular file; nullopt (lastError() says why) for anything else or a path that does
// not map. Links are not followed.
std::optional<FileChangeStamp> fileChangeStamp(std::string_view windowsPath);

// A regular file opened for reading, for a scanner that reads its descriptor.
class ScanFile {
 public:
  ScanFile() = default;
  ~ScanFile();
  ScanFile(ScanFile&& other) noexcept;
  ScanFile& operator=(ScanFile&& other) noexcept;
  ScanFile(const ScanFile&) = delete;
  ScanFile& operator=(const ScanFile&) = delete;

  int descriptor() const { return descriptor_; }
  const FileChangeStamp& stamp() const { return stamp_; }  // of the open file

 private:
  friend std::optional<ScanFile> openFileForScan(std::string_view windowsPath);
  ScanFile(int descriptor, FileChangeStamp stamp) : descriptor_(descriptor), stamp_(stamp) {}
  int descriptor_ = -1;
  FileChangeStamp stamp_;
};

// Opens the file for reading as Windows opens it with read sharing: a file another program holds
// for its exclusive use gives ERROR_SHARING_VIOLATION. Never blocks: a FIFO, socket, device, folder
// or symbolic link is not opened (ERROR_BAD_FILE_TYPE). Other errors: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED.
std::optional<ScanFile> openFileForScan(std::string_view windowsPath);

}  // namespace platform
