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
// Only regular files are reported, each path at most once while it waits to be collected.
//
// Watching: every folder of the watched drives, walked from the drive's root without following any
// symbolic link (so never out of the drive, never in a loop), each folder once however it is
// reached (by device and inode). A folder that appears is watched as it appears, and the files
// already in it are reported, so nothing written into a new folder is missed. Without a change the
// driver's thread sleeps in the kernel and costs nothing. When the system's limit of watched folders
// is reached, the folders beyond it are not watched and this is written once to standard error; the
// same for records lost because the system's event queue or the driver's pending list overflowed.
#include <cstdint>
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
  // At most this many records wait to be collected; more are lost (and said so once).
  size_t pendingLimit = 200000;
};

// Makes startService(serviceName) run the stand-in in this program (replacing an earlier
// registration of the name).
void registerFilterDriver(std::string_view serviceName, FilterDriverOptions options = {});

// What the stand-in running in this program is doing (all zero when none runs).
struct FilterDriverStatus {
  bool watching = false;
  bool initialWalkDone = false;   // every folder of the watched drives has been visited once
  size_t watchedFolders = 0;
  bool watchLimitReached = false;
  uint64_t recordsLost = 0;       // event queue or pending list overflowed
  uint64_t unreportableNames = 0; // a path holding a TAB, which the record layout cannot carry
  size_t recordsWaiting = 0;       // reported and not yet collected
};
FilterDriverStatus filterDriverStatus();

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
