#pragma once
// File operations with the meaning Windows gives them, on Windows paths of the prefix (platform/paths.h).
//
// Every operation returns its result and sets a thread-local last error (lastError()): 0 on success,
// else a Win32 error code below. Paths that do not map (no such drive, ".." above the drive root) give
// ERROR_PATH_NOT_FOUND; a path into a link that leaves its drive gives ERROR_ACCESS_DENIED, and such a
// link is never opened, written, deleted or listed into: it lists as a reparse-point folder. The link
// of one of the user's own folders (paths.h) is that folder: listed, opened and listed into as it,
// but never deleted, removed, moved or replaced itself (ERROR_ACCESS_DENIED).
// Sharing follows Win32: a File opened for exclusive use makes every other open, copy, move or delete
// of that file fail with ERROR_SHARING_VIOLATION, in this process and in others.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
// Kept for the callers that reach the registry's declarations through this header.
#include "platform/registry.h"

namespace platform {

// The error of the last operation of this thread (GetLastError).
long lastError();
void setLastError(long error);

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1, FILE_ATTRIBUTE_HIDDEN = 0x2, FILE_ATTRIBUTE_SYSTEM = 0x4,
                   FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_ARCHIVE = 0x20, FILE_ATTRIBUTE_NORMAL = 0x80,
                   FILE_ATTRIBUTE_REPARSE_POINT = 0x400, INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

using FileClock = std::chrono::system_clock;

struct FileTimes {
  FileClock::time_point creation, lastAccess, lastWrite;
};

struct FindData {
  std::string name;  // the entry's own name, as spelled on disk (Windows-forbidden characters mapped: windowsNameOf)
  uint32_t attributes = 0;
  uint64_t size = 0;  // 0 for folders
  FileTimes times;
};

// The entries of a folder matching the pattern's last component ("C:\dir\*.*", "C:\dir\*.gdb",
// "C:\dir\?x.pf"): Win32 wildcards, without regard to case; "." and ".." are not listed. A folder
// that exists but holds no match gives an empty list with ERROR_FILE_NOT_FOUND, as FindFirstFile does.
std::vector<FindData> findFiles(std::string_view pattern);
// Win32 wildcard matching of one name ("*.*" matches every name, also one without a dot).
bool matchesWildcard(std::string_view name, std::string_view pattern);

// INVALID_FILE_ATTRIBUTES on failure. A plain folder answers exactly FILE_ATTRIBUTE_DIRECTORY.
uint32_t getFileAttributes(std::string_view path);
bool setFileAttributes(std::string_view path, uint32_t attributes);

// Who may read, write and run a file (its security; here the permission bits). Windows starts any
// file as a program, the host only one with its execute bits: a file that takes the place of a
// program must take the program's permissions too. Both keep the read-only attribute of `path` as
// it is: that is an attribute, set by setFileAttributes.
// The permissions of `from` given to `path` (as ReplaceFile gives the replacement the replaced
// file's security).
bool copyFilePermissions(std::string_view from, std::string_view path);
// The permissions of the running program's own file given to `path`: those of the suite's
// programs, for a program the suite installs or copies anew.
bool giveProgramPermissions(std::string_view path);
bool fileExists(std::string_view path);       // a file or a folder
bool directoryExists(std::string_view path);  // a folder (a link leaving its drive counts as one)

std::optional<uint64_t> getFileSize(std::string_view path);
std::optional<FileTimes> getFileTimes(std::string_view path);

// CopyFile: failIfExists gives ERROR_FILE_EXISTS when the target exists. The copy lands whole or not
// at all (written beside the target, then renamed over it); content, attributes and the last-write
// time are kept. Only a regular file is replaced: a folder, a FIFO or a device at the target gives
// ERROR_ACCESS_DENIED (so does it for writeWholeFile).
bool copyFile(std::string_view from, std::string_view to, bool failIfExists);
// MoveFileEx: a file or a folder; an existing target gives ERROR_ALREADY_EXISTS unless replaceExisting
// (a regular file or a link only: a folder, a FIFO or a device gives ERROR_ACCESS_DENIED). Files
// move across file systems by copy and delete.
bool moveFile(std::string_view from, std::string_view to, bool replaceExisting = false);
// DeleteFile: refuses folders and read-only files (ERROR_ACCESS_DENIED), as Windows does.
bool deleteFile(std::string_view path);
// CreateDirectory: ERROR_ALREADY_EXISTS when something has the name, ERROR_PATH_NOT_FOUND without a parent.
bool createDirectory(std::string_view path);
// RemoveDirectory: empty folders only (ERROR_DIR_NOT_EMPTY).
bool removeDirectory(std::string_view path);
// MoveFileEx(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT): recorded in the machine's
// PendingFileRenameOperations for the next start of the system.
bool deleteAtRestart(std::string_view path);

// GetTempPath: the user's temporary folder with a trailing backslash ("" on failure).
std::string getTempPath();
// GetTempFileName: folder\ + up to three characters of prefix + a hexadecimal number + ".tmp".
// unique 0 picks a free number and creates the empty file; another value only builds the name.
std::optional<std::string> getTempFileName(std::string_view folder, std::string_view prefix, unsigned unique = 0);

// How a File is opened beside its access and disposition.
struct FileOpenOptions {
  bool exclusive = false;  // no other opener until closed (share mode 0)
  bool deleteOnClose = false;
  bool writeThrough = false;     // each write reaches the disk before it returns
  bool append = false;           // every write goes to the end
  bool regularFileOnly = false;  // refuse (ERROR_ACCESS_DENIED) anything but a regular file, without
                                 // waiting on a FIFO or opening a device
};

struct PathResolution;  // platform/paths.h
class WalkedFolder;     // platform/walk_lookups.h

// An open file (CreateFile and the calls on its handle). Closing ends the sharing lock and, with
// deleteOnClose, removes the file.
class File {
 public:
  enum Access : unsigned { Read = 1, Write = 2, ReadWrite = 3 };
  enum class Disposition { CreateNew, CreateAlways, OpenExisting, OpenAlways, TruncateExisting };
  using Options = FileOpenOptions;

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Errors: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS (CreateNew),
  // ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED (a folder, a read-only file opened for writing).
  static std::optional<File> open(std::string_view path, unsigned access, Disposition disposition,
                                  Options options = {});
  // The same for a path resolved a moment ago (by a PathResolver of a walk that resolves many
  // paths on the same drives): the same checks and errors, without resolving it again.
  static std::optional<File> open(const PathResolution& resolved, unsigned access, Disposition disposition,
                                  Options options = {});

  bool isOpen() const { return descriptor_ >= 0; }
  // Reads up to size bytes; the count read (0 at the end of the file), nullopt on failure.
  std::optional<size_t> read(void* buffer, size_t size);
  // Reads up to size bytes at offset without moving the file's position (ReadFile with an
  // OVERLAPPED offset); the count read (short only at the end of the file), nullopt on failure.
  std::optional<size_t> readAt(uint64_t offset, void* buffer, size_t size) const;
  bool write(const void* buffer, size_t size);  // all of it, or false (ERROR_DISK_FULL...)
  bool seek(uint64_t offset);
  std::optional<uint64_t> size() const;
  // How many names the file has (its hard links, nNumberOfLinks): more than one means its content
  // lives on under another name when this one goes.
  std::optional<uint64_t> linkCount() const;
  bool truncate(uint64_t size);
  bool flush();
  bool close();
  // The host descriptor, for libraries that read an open file (scanners); owned by this object.
  int descriptor() const { return descriptor_; }

 private:
  friend std::optional<File> openWalkedFile(const WalkedFolder& folder, std::string_view name, unsigned access,
                                            Disposition disposition, FileOpenOptions options);
  File(int descriptor, std::string hostPath, bool deleteOnClose)
      : descriptor_(descriptor), hostPath_(std::move(hostPath)), deleteOnClose_(deleteOnClose) {}

  int descriptor_ = -1;
  std::string hostPath_;
  bool deleteOnClose_ = false;
};

// Whole-file helpers over File. writeWholeFile replaces the file through the one atomic writer
// (platform/atomic_file.h): a failure leaves the old content whole. It replaces only a regular file
// (a folder, a FIFO or a device gives ERROR_ACCESS_DENIED), refuses a read-only or exclusively held
// file, as Windows does, and keeps the file's attributes. readWholeFile reads only a regular file.
std::optional<std::string> readWholeFile(std::string_view path);
bool writeWholeFile(std::string_view path, std::string_view bytes);

namespace faults {
// Faults on demand, so tests can show that a failing disk loses nothing. Commit: the step of a
// file replacement between its written new content and the rename over the old file
// (platform/atomic_file.h); Write also fails the content of a replacement.
enum class FileOperation {
  Open,
  Read,
  Write,
  Copy,
  Move,
  Delete,
  CreateDirectory,
  RemoveDirectory,
  SetAttributes,
  Commit
};
// The next call of the operation, in any thread, fails with the error without touching the disk.
void failNext(FileOperation operation, long error);
// A call of the operation, the next one after `passing` calls, ends this process at once with
// SIGKILL, as a kill or a power cut at that step would: nothing after it runs, not even the removal
// of a temporary file. For tests that run the step in a child process and look at what it left.
void killAtNext(FileOperation operation, int passing = 0);
// The call of the operation after `passing` calls fails with the error without touching the disk,
// as failNext does for the next call (the second replacement of a run, not its first).
void failAfter(FileOperation operation, int passing, long error);
void clearFaults();
}  // namespace faults

}  // namespace platform
