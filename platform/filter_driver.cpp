#include "platform/filter_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/services.h"

namespace platform {

namespace {

// What a watched folder tells: files closed after writing, entries moved in or out, entries
// created (new folders, new hard links). IN_ONLYDIR and IN_DONT_FOLLOW keep a watch on the folder
// itself, never on what a link leads to.
constexpr uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr size_t kRecordAlignment = 4;
constexpr char kWritten = 'W', kMovedIn = 'M', kLinked = 'L', kInNewFolder = 'N';

struct WatchedFolder {
  std::string host;     // host path, no trailing "/"
  std::string windows;  // "C:" for a drive root, else "C:\a\b"
  // Where the links in it must lead to be followed (paths.h): its drive's folder, or below the link
  // of one of the user's own folders, the folder that link leads to.
  std::string linkBoundary;
  bool belowShellFolder = false;
};

long errorOfOpen(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
    case ELOOP: return ERROR_BAD_FILE_TYPE;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

int64_t nanoseconds(const struct timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

FileChangeStamp stampOf(const struct stat& info) {
  return {uint64_t(info.st_dev), uint64_t(info.st_ino), uint64_t(info.st_size), nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

// The host path of a Windows path for the scanning side; nullopt with lastError() set when there is
// none, or when the path's last component is a link leaving its drive.
std::optional<std::filesystem::path> scannableHostPath(std::string_view windowsPath) {
  const PathResolution resolution = resolveWindowsPath(windowsPath);
  switch (resolution.fault) {
    case PathFault::None: break;
    case PathFault::ThroughForeignLink: setLastError(ERROR_ACCESS_DENIED); return std::nullopt;
    default: setLastError(ERROR_PATH_NOT_FOUND); return std::nullopt;
  }
  if (resolution.leafIsForeignLink) {
    setLastError(ERROR_BAD_FILE_TYPE);
    return std::nullopt;
  }
  return resolution.hostPath;
}

class FilterStandIn;

// The stand-in running in this program, for filterDriverStatus.
std::mutex runningMutex;
FilterStandIn* runningStandIn = nullptr;

class FilterStandIn final : public ServiceDriver {
 public:
  explicit FilterStandIn(FilterDriverOptions options) : options_(options) {}
  ~FilterStandIn() override { detach(); }

  long start() override { return ERROR_SUCCESS; }
  void stop() override { detach(); }

  long deviceControl(uint32_t code, const std::vector<uint8_t>& input, std::vector<uint8_t>* output,
                     size_t outputCapacity) override {
    output->clear();
    switch (code) {
      case FILTER_IOCTL_ATTACH: return attach();
      case FILTER_IOCTL_ENABLE: return enable();
      case FILTER_IOCTL_SET_DRIVES: {
        if (input.size() != 4) return ERROR_INVALID_PARAMETER;
        if (outputCapacity < 4) return ERROR_INSUFFICIENT_BUFFER;
        uint32_t mask = 0;
        std::memcpy(&mask, input.data(), 4);
        const long result = setDrives(mask);
        if (result == ERROR_SUCCESS) *output = input;
        return result;
      }
      case FILTER_IOCTL_COLLECT: return collect(output, std::min(outputCapacity, kFilterCollectCapacity));
      case FILTER_IOCTL_DETACH: detach(); return ERROR_SUCCESS;
      default: return ERROR_INVALID_FUNCTION;
    }
  }

  FilterDriverStatus status() const {
    std::lock_guard lock(mutex_);
    FilterDriverStatus status = status_;
    status.recordsWaiting = pending_.size();
    return status;
  }

 private:
  long attach() {
    std::lock_guard lock(control_);
    if (inotify_ >= 0) return ERROR_SUCCESS;
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return errno == EMFILE || errno == ENFILE ? ERROR_NOT_ENOUGH_QUOTA : ERROR_GEN_FAILURE;
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
      ::close(std::exchange(inotify_, -1));
      return ERROR_GEN_FAILURE;
    }
    return ERROR_SUCCESS;
  }

  long enable() {
    std::lock_guard lock(control_);
    if (inotify_ < 0) return ERROR_INVALID_FUNCTION;
    if (thread_.joinable()) return ERROR_SUCCESS;
    stopping_ = false;
    {
      std::lock_guard statusLock(mutex_);
      status_.watching = true;
    }
    {
      std::lock_guard running(runningMutex);
      runningStandIn = this;
    }
    thread_ = std::thread([this] { watch(); });
    return ERROR_SUCCESS;
  }

  long setDrives(uint32_t mask) {
    std::lock_guard lock(control_);
    if (inotify_ < 0) return ERROR_INVALID_FUNCTION;
    {
      std::lock_guard statusLock(mutex_);
      drives_ = mask;
      status_.initialWalkDone = false;
    }
    wakeWatcher();
    return ERROR_SUCCESS;
  }

  long collect(std::vector<uint8_t>* output, size_t capacity) {
    std::lock_guard lock(mutex_);
    if (!status_.watching) return ERROR_INVALID_FUNCTION;
    while (!pending_.empty()) {
      const auto& [kind, path] = pending_.front();
      const size_t textLength = 2 + path.size();  // kind, TAB, path
      const size_t recordLength = (textLength + 1 + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
      if (output->size() + recordLength > capacity) break;
      output->push_back(static_cast<uint8_t>(kind));
      output->push_back('\t');
      output->insert(output->end(), path.begin(), path.end());
      output->resize(output->size() + recordLength - textLength, 0);
      pendingPaths_.erase(path);
      pending_.pop_front();
    }
    return ERROR_SUCCESS;
  }

  void detach() {
    std::lock_guard lock(control_);
    if (thread_.joinable()) {
      stopping_ = true;
      wakeWatcher();
      thread_.join();
    }
    {
      std::lock_guard running(runningMutex);
      if (runningStandIn == this) runningStandIn = nullptr;
    }
    if (inotify_ >= 0) ::close(std::exchange(inotify_, -1));
    if (wake_ >= 0) ::close(std::exchange(wake_, -1));
    folders_.clear();
    std::lock_guard statusLock(mutex_);
    pending_.clear();
    pendingPaths_.clear();
    status_ = {};
    drives_ = 0;
  }

  void wakeWatcher() {
    if (wake_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
  }

  // ---- the watching thread -----------------------------------------------------------------------

  void watch() {
    uint32_t walkedDrives = 0;
    alignas(struct inotify_event) char buffer[64 * 1024];
    while (!stopping_) {
      uint32_t drives;
      {
        std::lock_guard lock(mutex_);
        drives = drives_;
      }
      for (int letter = 0; letter < 26 && !stopping_; ++letter) {
        const uint32_t bit = 1u << letter;
        if (!(drives & bit) || (walkedDrives & bit)) continue;
        walkedDrives |= bit;
        if (auto root = driveRoot(static_cast<char>('A' + letter)))
          watchTree({root->string(), std::string{static_cast<char>('A' + letter), ':'}, root->string()}, false);
      }
      {
        std::lock_guard lock(mutex_);
        if (drives_ == drives) status_.initialWalkDone = true;
      }
      pollfd waits[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
      if (waits[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t taken = ::read(wake_, &count, sizeof count);
      }
      if (waits[0].revents & POLLIN) drainEvents(buffer, sizeof buffer);
    }
  }

  void drainEvents(char* buffer, size_t size) {
    for (;;) {
      const ssize_t length = ::read(inotify_, buffer, size);
      if (length <= 0) return;  // EAGAIN: drained
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      noteLost("the system's queue of file events overflowed");
      return;
    }
    if (event.mask & IN_IGNORED) {
      folders_.erase(event.wd);
      updateFolderCount();
      return;
    }
    const auto found = folders_.find(event.wd);
    if (found == folders_.end() || event.len == 0) return;
    const std::string name(event.name);  // zero-padded by the kernel
    const std::string host = found->second.host + "/" + name;
    const std::string windows = found->second.windows + "\\" + windowsNameOf(name);
    if (event.mask & IN_ISDIR) {
      if (event.mask & IN_MOVED_FROM) forgetTree(host);
      if (event.mask & (IN_CREATE | IN_MOVED_TO))
        watchTree({host, windows, found->second.linkBoundary, found->second.belowShellFolder}, true);
      return;
    }
    struct stat info {};
    if (::lstat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (event.mask & IN_CLOSE_WRITE) report(kWritten, windows);
    else if (event.mask & IN_MOVED_TO) report(kMovedIn, windows);
    else if ((event.mask & IN_CREATE) && info.st_nlink > 1) report(kLinked, windows);
  }

  // Watches the folder and every folder below it that is not watched yet; with reportFiles, the
  // regular files found in them are reported (a folder that just appeared may already hold some).
  void watchTree(WatchedFolder root, bool reportFiles) {
    std::vector<WatchedFolder> stack{std::move(root)};
    while (!stack.empty() && !stopping_) {
      WatchedFolder folder = std::move(stack.back());
      stack.pop_back();
      if (!addWatch(folder)) continue;
      DIR* listing = ::opendir(folder.host.c_str());
      if (!listing) continue;
      while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
          struct stat info {};
          if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        const std::string windows = folder.windows + "\\" + windowsNameOf(name);
        const std::string host = folder.host + "/" + std::string(name);
        if (type == DT_DIR) {
          // Below a user's own folder, the prefix itself is watched where its drives reach it.
          struct stat info {};
          if (folder.belowShellFolder && ::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
              isPrefixFolder({uint64_t(info.st_dev), uint64_t(info.st_ino)}))
            continue;
          stack.push_back({host, windows, folder.linkBoundary, folder.belowShellFolder});
        } else if (type == DT_LNK && !folder.belowShellFolder &&
                   linkPassage(host, folder.linkBoundary, false) == LinkPassage::ShellFolder) {
          // One of the user's own folders: watched where it leads, under its own name.
          if (const auto target = followLinksByText(host)) stack.push_back({target->string(), windows, target->string(), true});
        } else if (type == DT_REG && reportFiles) {
          report(kInNewFolder, windows);
        }
      }
      ::closedir(listing);
    }
  }

  // False when the folder is not to be entered: it cannot be watched, or it is watched already
  // (reached again through a bind mount: a loop, or a second way to the same folder).
  bool addWatch(const WatchedFolder& folder) {
    if (options_.watchLimit && folders_.size() >= options_.watchLimit) {
      noteWatchLimit(folder);
      return false;
    }
    const int wd = inotify_add_watch(inotify_, folder.host.c_str(), kFolderEvents);
    if (wd < 0) {
      if (errno == ENOSPC) noteWatchLimit(folder);
      return false;
    }
    if (!folders_.try_emplace(wd, folder).second) return false;
    updateFolderCount();
    return true;
  }

  // A folder moved away: its watches end (it may come back under another name, then it is walked
  // again as a new folder).
  void forgetTree(const std::string& host) {
    const std::string below = host + "/";
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (it->second.host == host || it->second.host.compare(0, below.size(), below) == 0) {
        inotify_rm_watch(inotify_, it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
    updateFolderCount();
  }

  void report(char kind, const std::string& windowsPath) {
    std::lock_guard lock(mutex_);
    // The record separates its fields by TAB: a path holding one cannot be told apart.
    if (windowsPath.find('\t') != std::string::npos) {
      ++status_.unreportableNames;
      return;
    }
    if (pendingPaths_.count(windowsPath)) return;
    if (pending_.size() >= options_.pendingLimit) {
      ++status_.recordsLost;
      sayOnce(lostSaid_, "eFilter: more file events came than were collected; some files were not reported\n");
      return;
    }
    pendingPaths_.insert(windowsPath);
    pending_.emplace_back(kind, windowsPath);
  }

  void noteLost(const char* why) {
    std::lock_guard lock(mutex_);
    ++status_.recordsLost;
    if (!lostSaid_) std::fprintf(stderr, "eFilter: %s; some files were not reported\n", why);
    lostSaid_ = true;
  }

  void noteWatchLimit(const WatchedFolder& folder) {
    std::lock_guard lock(mutex_);
    status_.watchLimitReached = true;
    if (limitSaid_) return;
    limitSaid_ = true;
    std::fprintf(stderr,
                 "eFilter: the limit of watched folders is reached at %zu folders (fs.inotify.max_user_watches);"
                 " %s and further new folders are not watched\n",
                 folders_.size(), folder.windows.c_str());
  }

  static void sayOnce(bool& said, const char* text) {
    if (!said) std::fputs(text, stderr);
    said = true;
  }

  void updateFolderCount() {
    std::lock_guard lock(mutex_);
    status_.watchedFolders = folders_.size();
  }

  const FilterDriverOptions options_;
  std::mutex control_;  // serialises the device calls that change the watcher
  int inotify_ = -1;
  int wake_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::unordered_map<int, WatchedFolder> folders_;  // the watching thread's own

  mutable std::mutex mutex_;  // the fields below
  uint32_t drives_ = 0;
  std::deque<std::pair<char, std::string>> pending_;
  std::unordered_set<std::string> pendingPaths_;
  FilterDriverStatus status_;
  bool limitSaid_ = false, lostSaid_ = false;
};

}  // namespace

void registerFilterDriver(std::string_view serviceName, FilterDriverOptions options) {
  registerServiceDriver(serviceName, [options] { return std::make_unique<FilterStandIn>(options); });
}

FilterDriverStatus filterDriverStatus() {
  std::lock_guard lock(runningMutex);
  return runningStandIn ? runningStandIn->status() : FilterDriverStatus{};
}

// ---- the scanning side ---------------------------------------------------------------------------

std::optional<FileChangeStamp> fileChangeStamp(std::string_view windowsPath) {
  const auto host = scannableHostPath(windowsPath);
  if (!host) return std::nullopt;
  struct stat info {};
  if (::lstat(host->c_str(), &info) != 0) {
    setLastError(errorOfOpen(errno));
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    setLastError(ERROR_BAD_FILE_TYPE);
    return std::nullopt;
  }
  setLastError(ERROR_SUCCESS);
  return stampOf(info);
}

ScanFile::~ScanFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

ScanFile::ScanFile(ScanFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), stamp_(other.stamp_) {}

ScanFile& ScanFile::operator=(ScanFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    stamp_ = other.stamp_;
  }
  return *this;
}

std::optional<ScanFile> openFileForScan(std::string_view windowsPath) {
  const auto host = scannableHostPath(windowsPath);
  if (!host) return std::nullopt;
  // Looked at before opening, so a FIFO or a device is never opened at all.
  struct stat before {};
  if (::lstat(host->c_str(), &before) != 0) {
    setLastError(errno == ENOENT && ::access(host->parent_path().c_str(), F_OK) != 0 ? ERROR_PATH_NOT_FOUND
                                                                                    : errorOfOpen(errno));
    return std::nullopt;
  }
  if (!S_ISREG(before.st_mode)) {
    setLastError(ERROR_BAD_FILE_TYPE);
    return std::nullopt;
  }
  // O_NONBLOCK and O_NOFOLLOW: whatever took the file's place meanwhile cannot block or lead away.
  const int descriptor = ::open(host->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    setLastError(errorOfOpen(errno));
    return std::nullopt;
  }
  struct stat opened {};
  if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(descriptor);
    setLastError(ERROR_BAD_FILE_TYPE);
    return std::nullopt;
  }
  // Read sharing as Windows grants it: refused while another program holds the file exclusively.
  if (::flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
    const int error = errno;
    ::close(descriptor);
    setLastError(errorOfOpen(error));
    return std::nullopt;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  setLastError(ERROR_SUCCESS);
  return ScanFile(descriptor, stampOf(opened));
}

}  // namespace platform
