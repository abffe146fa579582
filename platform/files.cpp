#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/folder_entries.h"
#include "platform/new_files_folder.h"
#include "platform/paths.h"
#include "platform/walk_lookups.h"
#include "platform/well_known_keys.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using faults::FileOperation;

thread_local long tlsLastError = ERROR_SUCCESS;

bool fail(long error) {
  tlsLastError = error;
  return false;
}

bool succeed() {
  tlsLastError = ERROR_SUCCESS;
  return true;
}

// ---- injected faults -------------------------------------------------------------------------

std::mutex faultMutex;
std::map<FileOperation, long>& pendingFaults() {
  static std::map<FileOperation, long> faults;
  return faults;
}
// Each operation that ends the process, with the calls of it still let through first.
std::map<FileOperation, int>& pendingKills() {
  static std::map<FileOperation, int> kills;
  return kills;
}

// Each operation that fails later: its error, with the calls of it still let through first.
std::map<FileOperation, std::pair<long, int>>& laterFaults() {
  static std::map<FileOperation, std::pair<long, int>> faults;
  return faults;
}

// True (with the last error set) when a test asked this operation to fail now.
bool injectedFault(FileOperation operation) {
  std::lock_guard lock(faultMutex);
  if (auto kill = pendingKills().find(operation); kill != pendingKills().end() && kill->second-- == 0)
    ::kill(::getpid(), SIGKILL);
  if (auto later = laterFaults().find(operation); later != laterFaults().end() && later->second.second-- == 0) {
    tlsLastError = later->second.first;
    laterFaults().erase(later);
    return true;
  }
  auto& faults = pendingFaults();
  auto found = faults.find(operation);
  if (found == faults.end()) return false;
  tlsLastError = found->second;
  faults.erase(found);
  return true;
}

// ---- error codes -----------------------------------------------------------------------------

long errorOfErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    default: return ERROR_GEN_FAILURE;
  }
}

bool failWithErrno() { return fail(errorOfErrno(errno)); }

bool isDirectory(const fs::path& host) {
  struct stat info {};
  return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Windows tells a missing file in an existing folder (2) from a missing folder (3).
bool failMissing(const fs::path& host) {
  return fail(isDirectory(host.parent_path()) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

// ---- paths -----------------------------------------------------------------------------------

struct Target {
  fs::path host;
  fs::path driveRoot;
  bool foreignLink = false;  // the path names a link that leaves its drive
  bool shellFolder = false;  // the path names the link of one of the user's own folders
  fs::path linkBoundary;     // where the links in the folder the path names must lead (paths.h)
  bool belowShellFolder = false;
};

std::optional<Target> targetOf(const PathResolution& resolution) {
  switch (resolution.fault) {
    case PathFault::None:
      return Target{resolution.hostPath,          resolution.driveRoot,    resolution.leafIsForeignLink,
                    resolution.leafIsShellFolder, resolution.linkBoundary, !resolution.shellFolderLink.empty()};
    case PathFault::Malformed: fail(ERROR_INVALID_NAME); break;
    case PathFault::NoSuchDrive:
    case PathFault::EscapesDrive: fail(ERROR_PATH_NOT_FOUND); break;
    case PathFault::ThroughForeignLink: fail(ERROR_ACCESS_DENIED); break;
  }
  return std::nullopt;
}

std::optional<Target> resolve(std::string_view path) { return targetOf(resolveWindowsPath(path)); }

// A path an operation may change: it must map and must not be a link leaving its drive.
std::optional<Target> forChange(std::optional<Target> target) {
  if (target && target->foreignLink) {
    fail(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  return target;
}

std::optional<Target> resolveForChange(std::string_view path) { return forChange(resolve(path)); }

// A path whose entry itself is removed, moved or replaced: the link of a user's own folder is that
// folder for everything else, but it never goes.
std::optional<Target> forEntryChange(std::optional<Target> target) {
  if (target && target->shellFolder) {
    fail(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  return forChange(std::move(target));
}

// The last component as the caller spelled it (resolution may have matched another case).
std::string spelledName(std::string_view path) {
  const std::string_view leaf = leafName(path);
  return hostNameOf(leaf).value_or(std::string(leaf));
}

// ---- status ----------------------------------------------------------------------------------

struct Status {
  mode_t mode = 0;
  uint64_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
  FileTimes times;
};

FileClock::time_point toTimePoint(const statx_timestamp& stamp) {
  return FileClock::time_point(std::chrono::duration_cast<FileClock::duration>(
      std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

// The status of the entry named in the folder open as folderDescriptor (AT_FDCWD: a whole path):
// a listing looks its entries up in the folder it reads instead of along their whole paths.
std::optional<Status> statusAt(int folderDescriptor, const char* name, bool followLink) {
  struct statx info {};
  const int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(folderDescriptor, name, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
  Status status;
  status.mode = info.stx_mode;
  status.size = info.stx_size;
  status.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  status.inode = info.stx_ino;
  status.times.lastWrite = toTimePoint(info.stx_mtime);
  status.times.lastAccess = toTimePoint(info.stx_atime);
  // Without a birth time the earlier of change and write time is the best stand-in.
  status.times.creation = (info.stx_mask & STATX_BTIME) ? toTimePoint(info.stx_btime)
                                                        : std::min(toTimePoint(info.stx_ctime), status.times.lastWrite);
  return status;
}

std::optional<Status> statusOf(const fs::path& host, bool followLink) {
  return statusAt(AT_FDCWD, host.c_str(), followLink);
}

bool isReadOnly(mode_t mode) { return !S_ISDIR(mode) && (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// ---- DOS attributes kept in the xattr user.DOSATTRIB ("0x%x" text, as Wine and Samba keep it) --

constexpr const char* kDosAttributeName = "user.DOSATTRIB";
constexpr uint32_t kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::optional<uint32_t> readDosAttributes(const fs::path& host) {
  char text[64] = {};
  const ssize_t length = getxattr(host.c_str(), kDosAttributeName, text, sizeof text - 1);
  if (length <= 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  return static_cast<uint32_t>(std::strtoul(text + 2, nullptr, 16)) & kStoredAttributes;
}

bool writeDosAttributes(const fs::path& host, uint32_t attributes) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "0x%x", attributes & kStoredAttributes);
  if (setxattr(host.c_str(), kDosAttributeName, text, static_cast<size_t>(length), 0) == 0) return true;
  // A file system without user xattrs keeps no such attributes; Windows on FAT would, Wine does not.
  return errno == ENOTSUP || errno == EOPNOTSUPP;
}

uint32_t attributesOf(const fs::path& host, const Status& status) {
  if (S_ISDIR(status.mode)) return FILE_ATTRIBUTE_DIRECTORY | readDosAttributes(host).value_or(0);
  uint32_t attributes = readDosAttributes(host).value_or(FILE_ATTRIBUTE_ARCHIVE);
  if (isReadOnly(status.mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// A link leaving its drive shows as what Windows shows for a junction: a reparse point, and a
// folder when it leads to one. Only the link itself is looked at, never what lies behind it.
uint32_t foreignLinkAttributes(const fs::path& host) {
  return FILE_ATTRIBUTE_REPARSE_POINT | (isDirectory(host) ? FILE_ATTRIBUTE_DIRECTORY : 0);
}

// ---- sharing: Win32 share modes over flock ------------------------------------------------------

// True when some File holds the file for exclusive use. The probe's own shared lock ends with it.
bool heldExclusively(const fs::path& host) {
  const int descriptor = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return false;
  const bool held = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(descriptor);
  return held;
}

// ---- whole-file copies through a temporary file beside the target --------------------------------

struct SiblingTemporary {
  int descriptor = -1;
  fs::path path;
};

// A new file beside the target, created with `mode` less the umask.
std::optional<SiblingTemporary> createSiblingTemporary(const fs::path& target, mode_t mode) {
  static thread_local std::minstd_rand numbers(std::random_device{}());
  // A name holds at most 255 bytes: the target's name is shortened in the temporary's (at the start
  // of a character), so that a file whose name is that long can be replaced too.
  std::string name = target.filename().string();
  constexpr size_t kRoom = 255 - std::string_view(".").size() - std::string_view(".01234567").size();
  if (name.size() > kRoom) {
    size_t cut = kRoom;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(numbers()));
    const fs::path path = target.parent_path() / ("." + name + suffix);
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0) return SiblingTemporary{descriptor, path};
    if (errno != EEXIST) {
      failWithErrno();
      return std::nullopt;
    }
  }
  fail(ERROR_FILE_EXISTS);
  return std::nullopt;
}

bool writeAll(int descriptor, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(descriptor, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return failWithErrno();
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool copyContent(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return failWithErrno();
    }
    if (count == 0) return true;
    if (!writeAll(to, buffer.data(), static_cast<size_t>(count))) return false;
  }
}

// Puts the finished temporary file in the target's place; with noReplace an existing target
// stays and the answer is ERROR_FILE_EXISTS. Without flush the content is not waited for.
bool commitTemporary(const SiblingTemporary& temporary, const fs::path& target, bool noReplace, bool flush = true) {
  if ((flush && fsync(temporary.descriptor) != 0) || ::close(temporary.descriptor) != 0) {
    const bool failed = failWithErrno();
    unlink(temporary.path.c_str());
    return failed;
  }
  if (injectedFault(FileOperation::Commit)) {
    const long error = lastError();
    unlink(temporary.path.c_str());
    return fail(error);
  }
  int result = renameat2(AT_FDCWD, temporary.path.c_str(), AT_FDCWD, target.c_str(), noReplace ? RENAME_NOREPLACE : 0);
  bool linked = false;
  if (result != 0 && noReplace && errno == EINVAL) {
    // The file system cannot rename without replacing: a hard link refuses an existing name too.
    result = link(temporary.path.c_str(), target.c_str());
    linked = true;
  }
  const int error = errno;
  if (result != 0 || linked) unlink(temporary.path.c_str());
  if (result != 0) return fail(errorOfErrno(error));
  return true;
}

timespec toTimespec(FileClock::time_point time) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return {static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
}

void discardTemporary(const SiblingTemporary& temporary) {
  ::close(temporary.descriptor);
  unlink(temporary.path.c_str());
}

// ---- wildcards -----------------------------------------------------------------------------------

size_t characterLength(std::string_view text, size_t at) {
  size_t length = 1;
  while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
  return length;
}

bool globMatches(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0;
  size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = ++p;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n += characterLength(name, n);
      ++p;
    } else if (p < pattern.size() && equalsIgnoringCase(name.substr(n, 1), pattern.substr(p, 1))) {
      ++n;
      ++p;
    } else if (starPattern != std::string_view::npos) {
      starName += characterLength(name, starName);
      n = starName;
      p = starPattern;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

// ---- public ------------------------------------------------------------------------------------

long lastError() { return tlsLastError; }
void setLastError(long error) { tlsLastError = error; }

namespace faults {
void failNext(FileOperation operation, long error) {
  std::lock_guard lock(faultMutex);
  pendingFaults()[operation] = error;
}
void killAtNext(FileOperation operation, int passing) {
  std::lock_guard lock(faultMutex);
  pendingKills()[operation] = passing;
}
void failAfter(FileOperation operation, int passing, long error) {
  std::lock_guard lock(faultMutex);
  laterFaults()[operation] = {error, passing};
}
void clearFaults() {
  std::lock_guard lock(faultMutex);
  laterFaults().clear();
  pendingFaults().clear();
  pendingKills().clear();
}
}  // namespace faults

bool matchesWildcard(std::string_view name, std::string_view pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  if (globMatches(name, pattern)) return true;
  // "name.*" and "name." also match "name" without an extension, as on Windows.
  if (name.find('.') == std::string_view::npos) {
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
      return globMatches(name, pattern.substr(0, pattern.size() - 2));
    if (!pattern.empty() && pattern.back() == '.') return globMatches(name, pattern.substr(0, pattern.size() - 1));
  }
  return false;
}

namespace {

// What a listing tells of one entry: its own status, what it leads to (itself when it is no link;
// nothing for a link to nothing), and whether it is closed (a link leaving its drive, or the prefix
// itself seen below a user's own folder). nullopt for an entry gone meanwhile.
struct ListedStatus {
  Status own;
  std::optional<Status> followed;
  bool closed = false;
};

std::optional<ListedStatus> listedStatusOf(const Target& folder, int descriptor, const char* hostName) {
  const auto status = statusAt(descriptor, hostName, false);
  if (!status) return std::nullopt;
  const fs::path host = folder.host / hostName;
  const bool isLink = S_ISLNK(status->mode);
  ListedStatus listed{*status, isLink ? statusOf(host, true) : status};
  const auto& followed = listed.followed;
  listed.closed = (isLink && linkPassage(host, folder.linkBoundary, folder.belowShellFolder) == LinkPassage::Closed) ||
                  (folder.belowShellFolder && followed && S_ISDIR(followed->mode) &&
                   isPrefixFolder({static_cast<uint64_t>(followed->device), static_cast<uint64_t>(followed->inode)}));
  return listed;
}

using OpenFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

// The folder's host listing, never into a link leaving its drive; nullopt with lastError().
std::optional<std::pair<Target, OpenFolder>> openListing(std::string_view folder) {
  auto target = resolveForChange(folder);
  if (!target) return std::nullopt;
  OpenFolder dir(opendir(target->host.c_str()), closedir);
  if (!dir) {
    fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorOfErrno(errno));
    return std::nullopt;
  }
  return std::make_pair(std::move(*target), std::move(dir));
}

// NTFS lists a folder in name order; so do the listings here, whatever the host file system keeps.
template <typename Entry>
void sortAsWindowsLists(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return compareIgnoringCase(a.name, b.name) < 0; });
  if (entries.empty())
    fail(ERROR_FILE_NOT_FOUND);
  else
    succeed();
}

// The entries of the open folder whose Windows names match the pattern, as findFiles gives them.
std::vector<FindData> listMatching(const Target& target, DIR* dir, std::string_view namePattern) {
  std::vector<FindData> found;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view hostName = entry->d_name;
    if (hostName == "." || hostName == "..") continue;
    // Every host file is listed, under its Windows name (paths.h maps it back).
    std::string name = windowsNameOf(hostName);
    if (!matchesWildcard(name, namePattern)) continue;
    const auto listed = listedStatusOf(target, dirfd(dir), entry->d_name);
    if (!listed) continue;  // gone meanwhile
    const fs::path host = target.host / hostName;
    FindData data;
    data.name = std::move(name);
    data.times = listed->own.times;
    if (listed->closed) {
      data.attributes = foreignLinkAttributes(host);
    } else if (const auto& followed = listed->followed) {
      data.attributes = attributesOf(host, *followed);
      data.size = S_ISDIR(followed->mode) ? 0 : followed->size;
      data.times = followed->times;
    } else {
      data.attributes = FILE_ATTRIBUTE_REPARSE_POINT;  // a link to nothing
    }
    found.push_back(std::move(data));
  }
  sortAsWindowsLists(found);
  return found;
}

}  // namespace

std::vector<FindData> findFiles(std::string_view pattern) {
  std::vector<FindData> found;
  const std::string_view namePattern = leafName(pattern);
  if (namePattern.size() == pattern.size()) {
    fail(ERROR_INVALID_NAME);
    return found;
  }
  // Keeps the separator: "C:\" and "/" stay roots.
  std::string folder(pattern.substr(0, pattern.size() - namePattern.size()));
  if (namePattern.empty()) {
    fail(ERROR_FILE_NOT_FOUND);
    return found;
  }
  auto listing = openListing(folder);
  if (!listing) return found;
  const auto& [target, dir] = *listing;
  return listMatching(target, dir.get(), namePattern);
}

WalkListing listFolderForWalk(PathResolver& resolver, std::string_view folder) {
  WalkListing listing;
  PathResolution resolution = resolver.resolve(folder);
  // As openListing does, with the walk's resolution.
  const std::optional<Target> target = forChange(targetOf(resolution));
  if (!target) return listing;
  OpenFolder dir(opendir(target->host.c_str()), closedir);
  if (!dir) {
    fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorOfErrno(errno));
    return listing;
  }
  listing.entries = listMatching(*target, dir.get(), "*.*");
  const long error = lastError();
  listing.folder = WalkedFolder::hold(dirfd(dir.get()), std::string(folder), std::move(resolution));
  setLastError(error);
  return listing;
}

std::vector<FolderEntry> listFolderEntries(std::string_view folder) {
  std::vector<FolderEntry> entries;
  auto listing = openListing(folder);
  if (!listing) return entries;
  const auto& [target, dir] = *listing;
  const int descriptor = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view hostName = entry->d_name;
    if (hostName == "." || hostName == "..") continue;
    FolderEntry listed;
    listed.name = windowsNameOf(hostName);
    // A folder below a user's own folder may be the prefix itself, seen again: judged in full.
    if (entry->d_type == DT_DIR && !target.belowShellFolder) {
      listed.kind = FolderEntry::Kind::Folder;
    } else if (entry->d_type == DT_REG) {
      struct stat info {};
      if (fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      listed.size = static_cast<uint64_t>(info.st_size);
    } else {
      // Links, other kinds, and a file system that does not tell the kind in its listing.
      const auto status = listedStatusOf(target, descriptor, entry->d_name);
      if (!status) continue;
      listed.link = S_ISLNK(status->own.mode);
      if (status->closed || !status->followed) {
        listed.kind = FolderEntry::Kind::ClosedLink;
      } else if (S_ISDIR(status->followed->mode)) {
        listed.kind = FolderEntry::Kind::Folder;
      } else {
        listed.size = status->followed->size;
      }
    }
    entries.push_back(std::move(listed));
  }
  sortAsWindowsLists(entries);
  return entries;
}

std::vector<std::string> listNames(std::string_view folder) {
  std::vector<std::string> names;
  const auto target = resolveForChange(folder);  // never listed into a link leaving its drive
  if (!target) return names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(target->host.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view hostName = entry->d_name;
    if (hostName != "." && hostName != "..") names.push_back(windowsNameOf(hostName));
  }
  return names;
}

uint32_t getFileAttributes(std::string_view path) {
  const auto target = resolve(path);
  if (!target) return INVALID_FILE_ATTRIBUTES;
  if (target->foreignLink) {
    succeed();
    return foreignLinkAttributes(target->host);
  }
  const auto status = statusOf(target->host, true);
  if (!status) {
    failMissing(target->host);
    return INVALID_FILE_ATTRIBUTES;
  }
  succeed();
  return attributesOf(target->host, *status);
}

bool fileExists(std::string_view path) { return getFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

bool directoryExists(std::string_view path) {
  const uint32_t attributes = getFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool setFileAttributes(std::string_view path, uint32_t attributes) {
  if (injectedFault(FileOperation::SetAttributes)) return false;
  const auto target = resolveForChange(path);
  if (!target) return false;
  const auto status = statusOf(target->host, true);
  if (!status) return failMissing(target->host);
  const bool directory = S_ISDIR(status->mode);
  const bool wantReadOnly = !directory && (attributes & FILE_ATTRIBUTE_READONLY);
  // A read-only file refuses new xattrs: write them while the file is writable.
  auto setMode = [&](bool readOnly) {
    mode_t mode = status->mode & 07777;
    mode = readOnly ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return mode == (status->mode & 07777) || chmod(target->host.c_str(), mode) == 0;
  };
  if (!directory && !wantReadOnly && !setMode(false)) return failWithErrno();
  if (!writeDosAttributes(target->host, attributes)) return failWithErrno();
  if (wantReadOnly && !setMode(true)) return failWithErrno();
  return succeed();
}

namespace {

// Gives the file at path the permission bits of `permissions`, its own write bits kept.
bool setPermissions(std::string_view path, mode_t permissions) {
  if (injectedFault(FileOperation::SetAttributes)) return false;
  const auto target = resolveForChange(path);
  if (!target) return false;
  const auto status = statusOf(target->host, true);
  if (!status) return failMissing(target->host);
  if (!S_ISREG(status->mode)) return fail(ERROR_ACCESS_DENIED);
  constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
  const mode_t mode = (permissions & 07777 & ~kWriteBits) | (status->mode & kWriteBits);
  if (mode != (status->mode & 07777) && chmod(target->host.c_str(), mode) != 0) return failWithErrno();
  return succeed();
}

}  // namespace

bool copyFilePermissions(std::string_view from, std::string_view path) {
  const auto source = resolveForChange(from);
  if (!source) return false;
  const auto status = statusOf(source->host, true);
  if (!status) return failMissing(source->host);
  return setPermissions(path, status->mode);
}

bool giveProgramPermissions(std::string_view path) {
  struct stat program {};
  if (stat("/proc/self/exe", &program) != 0) return failWithErrno();
  return setPermissions(path, program.st_mode);
}

std::optional<uint64_t> getFileSize(std::string_view path) {
  const auto target = resolveForChange(path);
  if (!target) return std::nullopt;
  const auto status = statusOf(target->host, true);
  if (!status) {
    failMissing(target->host);
    return std::nullopt;
  }
  succeed();
  return S_ISDIR(status->mode) ? 0 : status->size;
}

std::optional<FileTimes> getFileTimes(std::string_view path) {
  const auto target = resolve(path);
  if (!target) return std::nullopt;
  // A link leaving its drive answers its own times, not those of what it leads to.
  const auto status = statusOf(target->host, !target->foreignLink);
  if (!status) {
    failMissing(target->host);
    return std::nullopt;
  }
  succeed();
  return status->times;
}

bool copyFile(std::string_view from, std::string_view to, bool failIfExists) {
  if (injectedFault(FileOperation::Copy)) return false;
  const auto source = resolveForChange(from);
  if (!source) return false;
  const auto target = resolveForChange(to);
  if (!target) return false;
  const auto sourceStatus = statusOf(source->host, true);
  if (!sourceStatus) return failMissing(source->host);
  // Only a regular file has content to copy: a FIFO would hold the copy until something writes to
  // it, a device might never end. Windows has no file for either.
  if (!S_ISREG(sourceStatus->mode)) return fail(ERROR_ACCESS_DENIED);
  if (const auto targetStatus = statusOf(target->host, true)) {
    if (failIfExists) return fail(ERROR_FILE_EXISTS);
    // Only a regular file is replaced: a folder, a FIFO or a device at the name stays what it is.
    if (!S_ISREG(targetStatus->mode) || isReadOnly(targetStatus->mode)) return fail(ERROR_ACCESS_DENIED);
    if (targetStatus->device == sourceStatus->device && targetStatus->inode == sourceStatus->inode)
      return fail(ERROR_SHARING_VIOLATION);
    if (heldExclusively(target->host)) return fail(ERROR_SHARING_VIOLATION);
  } else if (!isDirectory(target->host.parent_path())) {
    return fail(ERROR_PATH_NOT_FOUND);
  }
  if (heldExclusively(source->host)) return fail(ERROR_SHARING_VIOLATION);

  // Without waiting, should a FIFO have taken the file's place since it was looked at.
  const int input = ::open(source->host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (input < 0) return failWithErrno();
  struct stat opened {};
  if (::fstat(input, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(input);
    return fail(ERROR_ACCESS_DENIED);
  }
  const auto temporary = createSiblingTemporary(target->host, 0600);
  if (!temporary) {
    ::close(input);
    return false;
  }
  bool copied = copyContent(input, temporary->descriptor);
  ::close(input);
  // The DOS attributes go on while the copy is still writable, the read-only mode after them.
  if (auto dosAttributes = readDosAttributes(source->host); copied && dosAttributes)
    copied = writeDosAttributes(temporary->path, *dosAttributes) || failWithErrno();
  const timespec times[2] = {toTimespec(sourceStatus->times.lastAccess), toTimespec(sourceStatus->times.lastWrite)};
  copied = copied && (fchmod(temporary->descriptor, sourceStatus->mode & 07777) == 0 || failWithErrno()) &&
           (futimens(temporary->descriptor, times) == 0 || failWithErrno());
  if (!copied) {
    discardTemporary(*temporary);
    return false;
  }
  if (!commitTemporary(*temporary, target->host, failIfExists)) return false;
  return succeed();
}

bool deleteFile(std::string_view path) {
  if (injectedFault(FileOperation::Delete)) return false;
  const auto target = forEntryChange(resolve(path));
  if (!target) return false;
  const auto status = statusOf(target->host, false);
  if (!status) return failMissing(target->host);
  const auto followed = S_ISLNK(status->mode) ? statusOf(target->host, true) : status;
  if (followed && S_ISDIR(followed->mode)) return fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(status->mode) && isReadOnly(status->mode)) return fail(ERROR_ACCESS_DENIED);
  if (heldExclusively(target->host)) return fail(ERROR_SHARING_VIOLATION);
  if (unlink(target->host.c_str()) != 0) return failWithErrno();
  return succeed();
}

bool moveFile(std::string_view from, std::string_view to, bool replaceExisting) {
  if (injectedFault(FileOperation::Move)) return false;
  const auto source = forEntryChange(resolve(from));
  if (!source) return false;
  auto target = forEntryChange(resolve(to));
  if (!target) return false;
  const auto sourceStatus = statusOf(source->host, false);
  if (!sourceStatus) return failMissing(source->host);
  const bool sourceIsDirectory = S_ISDIR(sourceStatus->mode);
  if (!sourceIsDirectory && heldExclusively(source->host)) return fail(ERROR_SHARING_VIOLATION);
  if (target->host == source->host) {
    // The same entry, perhaps spelled in another case: a rename of the spelling only.
    const fs::path respelled = source->host.parent_path() / spelledName(to);
    if (respelled == source->host) return succeed();
    if (rename(source->host.c_str(), respelled.c_str()) != 0) return failWithErrno();
    return succeed();
  }
  bool targetExists = false;
  if (const auto targetStatus = statusOf(target->host, false)) {
    targetExists = true;
    if (!replaceExisting) return fail(ERROR_ALREADY_EXISTS);
    // Only a regular file or a link (the link itself goes) is replaced: a folder, a FIFO or a device
    // at the name stays what it is.
    const bool replaceable = S_ISREG(targetStatus->mode) || S_ISLNK(targetStatus->mode);
    if (sourceIsDirectory || !replaceable || isReadOnly(targetStatus->mode)) return fail(ERROR_ACCESS_DENIED);
    if (heldExclusively(target->host)) return fail(ERROR_SHARING_VIOLATION);
  } else if (!isDirectory(target->host.parent_path())) {
    return fail(ERROR_PATH_NOT_FOUND);
  }
  const int result = targetExists
                         ? rename(source->host.c_str(), target->host.c_str())
                         : renameat2(AT_FDCWD, source->host.c_str(), AT_FDCWD, target->host.c_str(), RENAME_NOREPLACE);
  if (result == 0) return succeed();
  if (errno == EEXIST) return fail(ERROR_ALREADY_EXISTS);
  if (errno != EXDEV) return failWithErrno();
  if (sourceIsDirectory) return fail(ERROR_NOT_SAME_DEVICE);
  // Another file system: a whole copy first, so the source goes only once the target is complete.
  if (!copyFile(from, to, !replaceExisting))
    return lastError() == ERROR_FILE_EXISTS ? fail(ERROR_ALREADY_EXISTS) : false;
  if (unlink(source->host.c_str()) != 0) return failWithErrno();
  return succeed();
}

bool createDirectory(std::string_view path) {
  if (injectedFault(FileOperation::CreateDirectory)) return false;
  const auto target = resolve(path);
  if (!target) return false;
  if (target->foreignLink) return fail(ERROR_ALREADY_EXISTS);
  if (mkdir(target->host.c_str(), 0777) == 0) return succeed();
  if (errno == EEXIST) return fail(ERROR_ALREADY_EXISTS);
  if (errno == ENOENT) return fail(ERROR_PATH_NOT_FOUND);
  return failWithErrno();
}

bool removeDirectory(std::string_view path) {
  if (injectedFault(FileOperation::RemoveDirectory)) return false;
  const auto target = forEntryChange(resolve(path));
  if (!target) return false;
  if (target->host == target->driveRoot) return fail(ERROR_ACCESS_DENIED);
  const auto status = statusOf(target->host, false);
  if (!status) return failMissing(target->host);
  if (S_ISLNK(status->mode)) {
    // A link to a folder of the same drive goes as Windows removes a junction: the link alone.
    if (!isDirectory(target->host)) return fail(ERROR_DIRECTORY);
    return unlink(target->host.c_str()) == 0 ? succeed() : failWithErrno();
  }
  if (!S_ISDIR(status->mode)) return fail(ERROR_DIRECTORY);
  if (rmdir(target->host.c_str()) != 0) return fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : errorOfErrno(errno));
  return succeed();
}

bool deleteAtRestart(std::string_view path) {
  const auto target = resolveForChange(path);
  if (!target) return false;
  const std::string sessionManager = keys::kSessionManager;
  const std::string valueName = "PendingFileRenameOperations";
  HKEY key = nullptr;
  if (long error = RegCreateKeyEx(HKEY_LOCAL_MACHINE, sessionManager, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
      error != ERROR_SUCCESS)
    return fail(error);
  // Pairs of (source, target) texts; an empty target means deletion. A REG_MULTI_SZ ends with an
  // extra NUL, which goes before the new pair and comes back after it.
  std::vector<uint8_t> data;
  uint32_t type = REG_NONE;
  if (RegQueryValueEx(key, valueName, &type, &data) != ERROR_SUCCESS || type != REG_MULTI_SZ) data.clear();
  if (!data.empty() && data.back() == 0) data.pop_back();
  const std::string entry = "\\??\\" + toWindowsPath(target->host);
  data.insert(data.end(), entry.begin(), entry.end());
  data.insert(data.end(), {0, 0, 0});
  const long error = RegSetValueEx(key, valueName, REG_MULTI_SZ, data.data(), data.size());
  RegCloseKey(key);
  return error == ERROR_SUCCESS ? succeed() : fail(error);
}

std::string getTempPath() {
  // GetTempPath's order: TMP, TEMP, USERPROFILE, the Windows folder.
  for (const char* name : {"TMP", "TEMP", "USERPROFILE", "windir"}) {
    if (auto value = getEnvironmentVariable(name); value && !value->empty()) {
      if (value->back() != '\\') value->push_back('\\');
      succeed();
      return *value;
    }
  }
  fail(ERROR_FILE_NOT_FOUND);
  return {};
}

std::optional<std::string> getTempFileName(std::string_view folder, std::string_view prefix, unsigned unique) {
  std::string base(folder);
  // A host folder ("/tmp/x") gets a host-style name; a Windows folder a Windows one.
  const char separator = !base.empty() && base.front() == '/' ? '/' : '\\';
  if (base.empty() || (base.back() != '\\' && base.back() != '/')) base.push_back(separator);
  size_t prefixLength = 0;
  for (int characters = 0; characters < 3 && prefixLength < prefix.size(); ++characters)
    prefixLength += characterLength(prefix, prefixLength);
  base.append(prefix.substr(0, prefixLength));
  auto nameOf = [&](unsigned number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", number & 0xFFFF);
    return base + digits + ".tmp";
  };
  const auto target = resolveForChange(folder);
  if (!target) return std::nullopt;
  if (!isDirectory(target->host)) {
    fail(ERROR_DIRECTORY);
    return std::nullopt;
  }
  if (unique != 0) {
    succeed();
    return nameOf(unique);
  }
  static std::mutex numberMutex;
  static std::minstd_rand numbers(static_cast<unsigned>(std::random_device{}()));
  unsigned start;
  {
    std::lock_guard lock(numberMutex);
    start = numbers();
  }
  for (unsigned step = 0; step < 0xFFFF; ++step) {
    const unsigned number = (start + step) % 0xFFFF + 1;  // 1 to 0xFFFF: 0 asks for a free number
    const std::string name = nameOf(number);
    const auto host = toHostPath(name);
    if (!host) {
      fail(ERROR_INVALID_NAME);  // the prefix holds characters no file name may hold
      return std::nullopt;
    }
    const int descriptor = ::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      ::close(descriptor);
      succeed();
      return name;
    }
    if (errno != EEXIST) {
      failWithErrno();
      return std::nullopt;
    }
  }
  fail(ERROR_FILE_EXISTS);
  return std::nullopt;
}

// ---- File --------------------------------------------------------------------------------------

namespace {

// Where File::open opens: a whole host path, or the name of an entry in a folder held open, which
// is never followed when it is a link (the open fails with ERROR_CANT_RESOLVE_FILENAME).
struct OpenPlace {
  const fs::path& host;  // the whole host path, for errors
  int folder = AT_FDCWD;
  const char* name = nullptr;  // in folder; the whole path when the folder is AT_FDCWD
};

// File::open's work once the path is resolved and its status read (existing, links followed):
// the open descriptor, or nullopt with the error set.
std::optional<int> openDescriptorAt(const OpenPlace& place, const std::optional<Status>& existing, unsigned access,
                                    File::Disposition disposition, FileOpenOptions options) {
  using Disposition = File::Disposition;
  constexpr unsigned Read = File::Read, Write = File::Write;
  const bool writing = access & Write;
  if (existing && S_ISDIR(existing->mode)) {
    fail(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  // Windows refuses writes to a read-only file for everyone, also where the host would allow them.
  if (existing && writing && isReadOnly(existing->mode)) {
    fail(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  if (options.regularFileOnly && existing && !S_ISREG(existing->mode)) {
    fail(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  int flags = O_CLOEXEC | O_NOCTTY;
  flags |= (access & Read) && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
  // Should a FIFO take the file's place after the look above, the open does not wait for a writer.
  if (options.regularFileOnly) flags |= O_NONBLOCK;
  if (options.writeThrough) flags |= O_DSYNC;
  if (options.append) flags |= O_APPEND;
  bool truncate = false;
  switch (disposition) {
    case Disposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case Disposition::CreateAlways:
      flags |= O_CREAT;
      truncate = true;
      break;
    case Disposition::OpenExisting: break;
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::TruncateExisting:
      if (!writing) {
        fail(ERROR_INVALID_PARAMETER);
        return std::nullopt;
      }
      truncate = true;
      break;
  }
  if (place.folder != AT_FDCWD) flags |= O_NOFOLLOW;
  const int descriptor = ::openat(place.folder, place.name, flags, 0666);
  if (descriptor < 0) {
    if (errno == ENOENT)
      failMissing(place.host);
    else
      failWithErrno();
    return std::nullopt;
  }
  if (options.regularFileOnly) {
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
      ::close(descriptor);
      fail(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
  }
  // The sharing lock comes before any truncation, so a file held by another is never changed.
  if (flock(descriptor, (options.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const int error = errno;
    ::close(descriptor);
    fail(error == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : errorOfErrno(error));
    return std::nullopt;
  }
  if (truncate && ftruncate(descriptor, 0) != 0) {
    failWithErrno();
    ::close(descriptor);
    return std::nullopt;
  }
  // Like CreateFile: success, and ERROR_ALREADY_EXISTS when an "always" disposition met a file.
  const bool metExisting =
      existing && (disposition == Disposition::CreateAlways || disposition == Disposition::OpenAlways);
  setLastError(metExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return descriptor;
}

// The same for a resolved path.
std::optional<int> openDescriptor(const std::optional<Target>& target, unsigned access, File::Disposition disposition,
                                  FileOpenOptions options) {
  if (!target) return std::nullopt;
  return openDescriptorAt({target->host, AT_FDCWD, target->host.c_str()}, statusOf(target->host, true), access,
                          disposition, options);
}

}  // namespace

std::optional<File> openWalkedFile(const WalkedFolder& folder, std::string_view name, unsigned access,
                                   File::Disposition disposition, FileOpenOptions options) {
  const std::optional<std::string> hostName = folder.ownHostName(name);
  std::optional<Status> existing;
  if (hostName) existing = statusAt(folder.descriptor(), hostName->c_str(), false);
  // A link (judged along the whole path), or a name gone or spelled otherwise meanwhile.
  if (!existing || S_ISLNK(existing->mode)) return File::open(folder.pathOf(name), access, disposition, options);
  if (injectedFault(FileOperation::Open)) return std::nullopt;
  const fs::path host = folder.resolution().hostPath / *hostName;
  const std::optional<int> descriptor =
      openDescriptorAt({host, folder.descriptor(), hostName->c_str()}, existing, access, disposition, options);
  if (!descriptor) {
    // It became a link between the look and the open.
    if (lastError() == ERROR_CANT_RESOLVE_FILENAME)
      return File::open(folder.pathOf(name), access, disposition, options);
    return std::nullopt;
  }
  return File(*descriptor, host.string(), options.deleteOnClose);
}

std::optional<File> File::open(std::string_view path, unsigned access, Disposition disposition, Options options) {
  if (injectedFault(FileOperation::Open)) return std::nullopt;
  const std::optional<Target> target = resolveForChange(path);
  const std::optional<int> descriptor = openDescriptor(target, access, disposition, options);
  if (!descriptor) return std::nullopt;
  return File(*descriptor, target->host.string(), options.deleteOnClose);
}

std::optional<File> File::open(const PathResolution& resolved, unsigned access, Disposition disposition,
                               Options options) {
  if (injectedFault(FileOperation::Open)) return std::nullopt;
  const std::optional<Target> target = forChange(targetOf(resolved));
  const std::optional<int> descriptor = openDescriptor(target, access, disposition, options);
  if (!descriptor) return std::nullopt;
  return File(*descriptor, target->host.string(), options.deleteOnClose);
}

File::~File() { close(); }

File::File(File&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      hostPath_(std::move(other.hostPath_)),
      deleteOnClose_(other.deleteOnClose_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    hostPath_ = std::move(other.hostPath_);
    deleteOnClose_ = other.deleteOnClose_;
  }
  return *this;
}

std::optional<size_t> File::read(void* buffer, size_t size) {
  if (injectedFault(FileOperation::Read)) return std::nullopt;
  if (descriptor_ < 0) {
    fail(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  for (;;) {
    const ssize_t count = ::read(descriptor_, buffer, size);
    if (count >= 0) {
      succeed();
      return static_cast<size_t>(count);
    }
    if (errno != EINTR) {
      failWithErrno();
      return std::nullopt;
    }
  }
}

std::optional<size_t> File::readAt(uint64_t offset, void* buffer, size_t size) const {
  if (injectedFault(FileOperation::Read)) return std::nullopt;
  if (descriptor_ < 0) {
    fail(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t count =
        ::pread(descriptor_, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (count == 0) break;  // the end of the file
    if (count < 0) {
      if (errno == EINTR) continue;
      failWithErrno();
      return std::nullopt;
    }
    done += static_cast<size_t>(count);
  }
  succeed();
  return done;
}

bool File::write(const void* buffer, size_t size) {
  if (injectedFault(FileOperation::Write)) return false;
  if (descriptor_ < 0) return fail(ERROR_INVALID_HANDLE);
  return writeAll(descriptor_, buffer, size) && succeed();
}

bool File::seek(uint64_t offset) {
  if (descriptor_ < 0) return fail(ERROR_INVALID_HANDLE);
  return lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) >= 0 ? succeed() : failWithErrno();
}

namespace {

// What fstat tells of an open descriptor, with the errors of the calls on a File's handle.
std::optional<struct stat> openFileStatus(int descriptor) {
  struct stat info {};
  if (descriptor < 0 || fstat(descriptor, &info) != 0) {
    fail(descriptor < 0 ? ERROR_INVALID_HANDLE : errorOfErrno(errno));
    return std::nullopt;
  }
  succeed();
  return info;
}

}  // namespace

std::optional<uint64_t> File::size() const {
  const auto info = openFileStatus(descriptor_);
  if (!info) return std::nullopt;
  return static_cast<uint64_t>(info->st_size);
}

std::optional<uint64_t> File::linkCount() const {
  const auto info = openFileStatus(descriptor_);
  if (!info) return std::nullopt;
  return static_cast<uint64_t>(info->st_nlink);
}

bool File::truncate(uint64_t size) {
  if (descriptor_ < 0) return fail(ERROR_INVALID_HANDLE);
  return ftruncate(descriptor_, static_cast<off_t>(size)) == 0 ? succeed() : failWithErrno();
}

bool File::flush() {
  if (descriptor_ < 0) return fail(ERROR_INVALID_HANDLE);
  return fsync(descriptor_) == 0 ? succeed() : failWithErrno();
}

bool File::close() {
  if (descriptor_ < 0) return true;
  // Removed while still held, so no other opener can slip in between removal and close.
  if (deleteOnClose_) unlink(hostPath_.c_str());
  const int result = ::close(std::exchange(descriptor_, -1));
  return result == 0 ? succeed() : failWithErrno();
}

std::optional<std::string> readWholeFile(std::string_view path) {
  // A whole file is a regular file's content: a FIFO would hold the reader until something writes
  // to it and a device might never end. Windows has no file for either.
  if (const auto target = resolveForChange(path)) {
    const auto status = statusOf(target->host, true);
    if (status && !S_ISREG(status->mode) && !S_ISDIR(status->mode)) {
      fail(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
  }
  // Also should a FIFO take the file's place after the look above: the open never waits for it.
  auto file = File::open(path, File::Read, File::Disposition::OpenExisting, {.regularFileOnly = true});
  if (!file) return std::nullopt;
  std::string content;
  char buffer[1 << 15];
  for (;;) {
    const auto count = file->read(buffer, sizeof buffer);
    if (!count) return std::nullopt;
    if (*count == 0) break;
    content.append(buffer, *count);
  }
  succeed();
  return content;
}

bool writeWholeFile(std::string_view path, std::string_view bytes) {
  const auto target = resolveForChange(path);
  if (!target) return false;
  const auto existing = statusOf(target->host, true);
  if (existing) {
    // Only a regular file is replaced: a folder, a FIFO or a device at the name stays what it is.
    if (!S_ISREG(existing->mode) || isReadOnly(existing->mode)) return fail(ERROR_ACCESS_DENIED);
    if (heldExclusively(target->host)) return fail(ERROR_SHARING_VIOLATION);
  } else if (!isDirectory(target->host.parent_path())) {
    return fail(ERROR_PATH_NOT_FOUND);
  }
  return replaceFileContent(target->host, bytes, {.flush = true, .newFileMode = 0666, .keepDosAttributes = true}) ==
             ERROR_SUCCESS &&
         succeed();
}

// ---- folders filled with new files ----------------------------------------------------------

std::optional<NewFilesFolder> NewFilesFolder::open(std::string_view windowsFolder) {
  NewFilesFolder folder;
  folder.windowsFolder_ = std::string(windowsFolder);
  if (!folder.list()) return std::nullopt;
  return folder;
}

bool NewFilesFolder::list() {
  const auto target = resolveForChange(windowsFolder_);
  if (!target) return false;
  struct stat info {};
  if (lstat(target->host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return fail(ERROR_PATH_NOT_FOUND);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(target->host.c_str()), closedir);
  if (!dir) return failWithErrno();
  host_ = target->host;
  device_ = static_cast<uint64_t>(info.st_dev);
  inode_ = static_cast<uint64_t>(info.st_ino);
  foldedNames_.clear();
  while (const dirent* entry = readdir(dir.get())) foldedNames_.insert(asciiLowered(windowsNameOf(entry->d_name)));
  return succeed();
}

bool NewFilesFolder::stillListed() const {
  struct stat info {};
  return lstat(host_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && static_cast<uint64_t>(info.st_dev) == device_ &&
         static_cast<uint64_t>(info.st_ino) == inode_;
}

std::string NewFilesFolder::pathOf(std::string_view name) const { return joinPath(windowsFolder_, name); }

bool NewFilesFolder::holds(std::string_view name) {
  if (!stillListed() && !list()) return false;
  if (foldedNames_.count(asciiLowered(name))) return true;
  struct stat info {};
  return lstat((host_ / hostNameOf(name).value_or(std::string(name))).c_str(), &info) == 0;
}

bool NewFilesFolder::writeNewFile(std::string_view name, std::string_view bytes) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return fail(ERROR_INVALID_NAME);
  if (!stillListed() && !list()) return false;
  if (holds(name)) return fail(ERROR_FILE_EXISTS);
  const fs::path host = host_ / hostNameOf(name).value_or(std::string(name));
  if (replaceFileContent(host, bytes, {.flush = true, .newFileMode = 0666, .keepDosAttributes = true}) != ERROR_SUCCESS)
    return false;
  foldedNames_.insert(asciiLowered(name));
  return succeed();
}

namespace {
thread_local int deferredFlushes = 0;
}  // namespace

DeferredFlushes::DeferredFlushes() { ++deferredFlushes; }
DeferredFlushes::~DeferredFlushes() { --deferredFlushes; }

long flushFileSystem(const fs::path& hostPath) {
  const int descriptor = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return errorOfErrno(errno);
  const int error = ::syncfs(descriptor) == 0 ? 0 : errno;
  ::close(descriptor);
  return error ? errorOfErrno(error) : ERROR_SUCCESS;
}

long replaceFileContent(const fs::path& hostPath, std::string_view bytes, const ReplaceOptions& options,
                        std::string* problem) {
  return replaceFileContent(
      hostPath, [bytes](const ContentSink& write) { write(bytes); }, options, problem);
}

long replaceFileContent(const fs::path& hostPath, const ContentWriter& content, const ReplaceOptions& options,
                        std::string* problem) {
  const auto failed = [&](int systemError) {
    const long error = lastError() != ERROR_SUCCESS ? lastError() : ERROR_WRITE_FAULT;
    if (problem) {
      *problem = "cannot replace " + hostPath.string() + ": " +
                 (systemError ? std::string(std::strerror(systemError)) : "error " + std::to_string(error));
    }
    setLastError(error);
    return error;
  };
  struct stat existing {};
  const bool exists = ::stat(hostPath.c_str(), &existing) == 0;
  // Written beside and renamed over: a failure half-way leaves the old content whole.
  const auto temporary = createSiblingTemporary(hostPath, options.newFileMode);
  if (!temporary) return failed(errno);
  int systemError = 0;
  bool written = !injectedFault(FileOperation::Write);
  if (written) {
    content([&](std::string_view piece) {
      if (written && !writeAll(temporary->descriptor, piece.data(), piece.size())) {
        written = false;
        systemError = errno;
      }
    });
  }
  if (written && exists) {
    if (options.keepDosAttributes) {
      if (auto dosAttributes = readDosAttributes(hostPath);
          dosAttributes && !writeDosAttributes(temporary->path, *dosAttributes)) {
        systemError = errno;
        written = failWithErrno();
      }
    }
    if (written && fchmod(temporary->descriptor, existing.st_mode & 07777) != 0) {
      systemError = errno;
      written = failWithErrno();
    }
  }
  if (!written) {
    discardTemporary(*temporary);
    return failed(systemError);
  }
  errno = 0;
  if (!commitTemporary(*temporary, hostPath, false, options.flush && deferredFlushes == 0)) return failed(errno);
  succeed();
  return ERROR_SUCCESS;
}

}  // namespace platform
