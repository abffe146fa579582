#include "platform/filter_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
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
#include "platform/shell_folders.h"
#include "platform/windows_path.h"

namespace platform {

namespace {

// What a watched folder tells: files closed after writing, entries moved in or out, entries
// created (new folders, new hard links). IN_ONLYDIR and IN_DONT_FOLLOW keep a watch on the folder
// itself, never on what a link leads to.
constexpr uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr size_t kRecordAlignment = 4;
constexpr char kWritten = 'W', kMovedIn = 'M', kLinked = 'L', kInNewFolder = 'N', kChangedUnseen = 'C';

// A folder by its identity: the same folder however it is reached.
struct FolderKey {
  uint64_t device = 0, inode = 0;
  bool operator==(const FolderKey&) const = default;
};
struct FolderKeyHash {
  size_t operator()(const FolderKey& key) const {
    return std::hash<uint64_t>()(key.device * 0x9E3779B97F4A7C15ull ^ key.inode);
  }
};

struct WatchedFolder {
  std::string host;     // host path, no trailing "/"
  std::string windows;  // "C:" for a drive root, else "C:\a\b"
  // Where the links in it must lead to be followed (paths.h): its drive's folder, or below the link
  // of one of the user's own folders, the folder that link leads to.
  std::string linkBoundary;
  bool belowShellFolder = false;
  FolderKey key;
};

// Where the driver tells other programs how much it watches.
std::optional<std::filesystem::path> watchStateFile(std::string_view serviceName) {
  const std::optional<std::filesystem::path> folder = prefixRuntimeFolder();
  if (!folder) return std::nullopt;
  const std::filesystem::path services = *folder / "services";
  if (::mkdir(services.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  return services / (runtimeObjectFileName(asciiLowered(serviceName)) + ".watch");
}

long errorOfOpen(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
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

// The stand-in running in this program, for filterDriverStatus, and whom it tells of new records.
std::mutex runningMutex;
FilterStandIn* runningStandIn = nullptr;
std::function<void()> recordsWaitingNotice;

// A file changes its timestamps by the file system's clock, which may lag the system's by a tick
// (or, on some file systems, by up to two seconds): a walk that looks for files changed since a
// moment looks that much further back, and the duplicates that could bring are weeded out below.
constexpr int64_t kTimestampSlackNs = 2'000'000'000;
// Remembered reports, for telling a file a walk finds from one already reported as it is now.
constexpr size_t kRecentReportsKept = 65536, kWalkReportsKept = 262144;

int64_t realTimeNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

// A set of keys that forgets its oldest beyond a number.
class BoundedKeySet {
 public:
  explicit BoundedKeySet(size_t limit) : limit_(limit) {}
  bool contains(uint64_t key) const { return keys_.count(key) != 0; }
  void insert(uint64_t key) {
    if (!keys_.insert(key).second) return;
    order_.push_back(key);
    if (order_.size() > limit_) {
      keys_.erase(order_.front());
      order_.pop_front();
    }
  }
  void clear() {
    keys_.clear();
    order_.clear();
  }

 private:
  size_t limit_;
  std::unordered_set<uint64_t> keys_;
  std::deque<uint64_t> order_;
};

// One report of a file as it was: its path and its stamp, in 64 bits (FNV-1a).
uint64_t reportKey(const std::string& windowsPath, const FileChangeStamp& stamp) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
  };
  mix(windowsPath.data(), windowsPath.size());
  mix(&stamp.device, sizeof stamp.device);
  mix(&stamp.inode, sizeof stamp.inode);
  mix(&stamp.size, sizeof stamp.size);
  mix(&stamp.modifiedNs, sizeof stamp.modifiedNs);
  mix(&stamp.changedNs, sizeof stamp.changedNs);
  return hash;
}

// The system's own limit of watched folders per user.
size_t systemWatchLimit() {
  std::FILE* file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "r");
  if (!file) return 0;
  unsigned long long limit = 0;
  if (std::fscanf(file, "%llu", &limit) != 1) limit = 0;
  std::fclose(file);
  return size_t(limit);
}

// The special folders watched before the rest of their drive, in this order: where the user's own
// files and what starts with the user's session live, then the Windows folder, then the programs.
constexpr int kFoldersWatchedFirst[] = {
    CSIDL_STARTUP,       CSIDL_COMMON_STARTUP,          CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL,
    CSIDL_APPDATA,       CSIDL_LOCAL_APPDATA,           CSIDL_STARTMENU,        CSIDL_COMMON_STARTMENU,
    CSIDL_PROFILE,       CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_APPDATA,   CSIDL_WINDOWS,
    CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON,
};

class FilterStandIn final : public ServiceDriver {
 public:
  FilterStandIn(std::string serviceName, FilterDriverOptions options)
      : serviceName_(std::move(serviceName)), options_(options) {}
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
    withdrawWatchState();  // what a driver killed earlier said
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
    bool roomMade = false;
    {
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
      roomMade = waitingForRoom_ && hasRoomForWalk();
      if (roomMade) waitingForRoom_ = false;
    }
    // Files the pending list had no room for are looked for again now that it has.
    if (roomMade) wakeWatcher();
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
    watchedKeys_.clear();
    unwatched_.clear();
    behind_.clear();
    allBehindSince_.reset();
    recentReports_.clear();
    walkReports_.clear();
    withdrawWatchState();
    std::lock_guard statusLock(mutex_);
    pending_.clear();
    pendingPaths_.clear();
    status_ = {};
    drives_ = 0;
    waitingForRoom_ = false;
  }

  void wakeWatcher() {
    if (wake_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
  }

  // Called with mutex_ held.
  bool hasRoomForWalk() const { return pending_.size() <= options_.pendingLimit / 2; }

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
      if (const uint32_t newDrives = drives & ~walkedDrives) {
        walkedDrives |= newDrives;
        walkDrives(newDrives);
        publishWatchState();
      }
      {
        std::lock_guard lock(mutex_);
        if (drives_ == drives) status_.initialWalkDone = true;
      }
      catchUp();
      tellRecordsWaiting();
      pollfd waits[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
      if (waits[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t taken = ::read(wake_, &count, sizeof count);
      }
      if (waits[0].revents & POLLIN) {
        if (options_.beforeReadingEvents) options_.beforeReadingEvents();
        drainEvents(buffer, sizeof buffer);
      }
      if (unwatchedPublished_ != unwatched_.size()) publishWatchState();
    }
  }

  // The drives' folders, the folders that matter most first: should the system's limit of watched
  // folders be reached, what is left unwatched is the least likely place of an infection.
  void walkDrives(uint32_t drives) {
    for (const int csidl : kFoldersWatchedFirst) {
      if (stopping_) return;
      const std::optional<std::string> folder = getSpecialFolderPath(csidl);
      if (!folder || folder->size() < 3) continue;
      const int letter = asciiUpper((*folder)[0]) - 'A';
      if (letter < 0 || letter >= 26 || !(drives & (1u << letter))) continue;
      const PathResolution resolution = resolveWindowsPath(*folder);
      // A folder that is a link leaving the drive is not part of the drive's walk, unless it is one
      // of the user's own folders: then it is watched where it leads, under its own name.
      if (resolution.fault != PathFault::None || resolution.leafIsForeignLink || resolution.throughLink) continue;
      const bool shellFolder = !resolution.shellFolderLink.empty();
      std::filesystem::path host = resolution.hostPath;
      if (resolution.leafIsShellFolder) {
        const std::optional<std::filesystem::path> target = followLinksByText(host);
        if (!target) continue;
        host = *target;
      }
      struct stat info {};
      if (::lstat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      std::string windows = shellFolder ? *folder : toWindowsPath(host);
      if (windows.empty() || asciiUpper(windows[0]) != 'A' + letter) continue;
      while (windows.size() > 2 && windows.back() == '\\') windows.pop_back();
      watchTree({host.string(), windows, resolution.linkBoundary.string(), shellFolder}, false);
    }
    for (int letter = 0; letter < 26 && !stopping_; ++letter) {
      if (!(drives & (1u << letter))) continue;
      if (auto root = driveRoot(static_cast<char>('A' + letter)))
        watchTree({root->string(), std::string{static_cast<char>('A' + letter), ':'}, root->string()}, false);
    }
  }

  void drainEvents(char* buffer, size_t size) {
    bool overflowed = false;
    for (;;) {
      const int64_t beforeRead = realTimeNow();
      const ssize_t length = ::read(inotify_, buffer, size);
      if (length <= 0) {  // EAGAIN: drained
        queueEmptied(beforeRead);
        break;
      }
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW)
          overflowed = true;
        else
          handle(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      if (overflowed) {
        // Every event of the system's queue before this read came in: what was lost happened after
        // the queue was last seen empty. The folders are walked at once, so that what still waits
        // in the queue is known to have been reported by the walk.
        noteOverflow();
        break;
      }
      // A read that took less than a full buffer emptied the queue.
      if (size_t(length) + sizeof(inotify_event) + NAME_MAX + 1 < size) queueEmptied(beforeRead);
      if (stopping_) break;
    }
  }

  void queueEmptied(int64_t moment) {
    queueEmptiedAt_ = moment;
    // No event of a file a walk reported can still be waiting: nothing to tell apart any more.
    if (!allBehindSince_ && behind_.empty()) walkReports_.clear();
  }

  void noteOverflow() {
    const int64_t since = queueEmptiedAt_ - kTimestampSlackNs;
    allBehindSince_ = allBehindSince_ ? std::min(*allBehindSince_, since) : since;
    std::lock_guard lock(mutex_);
    ++status_.eventQueueOverflows;
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_IGNORED) {
      if (const auto found = folders_.find(event.wd); found != folders_.end()) {
        watchedKeys_.erase(found->second.key);
        folders_.erase(found);
      }
      behind_.erase(event.wd);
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
    char kind = 0;
    if (event.mask & IN_CLOSE_WRITE)
      kind = kWritten;
    else if (event.mask & IN_MOVED_TO)
      kind = kMovedIn;
    else if ((event.mask & IN_CREATE) && info.st_nlink > 1)
      kind = kLinked;
    if (kind) reportOrFallBehind(kind, windows, stampOf(info), false, event.wd);
  }

  enum class Watch { Added, AlreadyWatched, BeyondLimit, Failed };

  // Watches the folder and every folder below it that is not watched yet; with reportFiles, the
  // regular files found in them are reported (a folder that just appeared may already hold some).
  // Past the limit of watched folders the walk goes on, counting the folders left unwatched.
  void watchTree(WatchedFolder root, bool reportFiles) {
    std::vector<WatchedFolder> stack{std::move(root)};
    while (!stack.empty() && !stopping_) {
      WatchedFolder folder = std::move(stack.back());
      stack.pop_back();
      int wd = -1;
      const Watch outcome = addWatch(folder, &wd);
      if (outcome == Watch::AlreadyWatched || outcome == Watch::Failed) continue;
      DIR* listing = ::opendir(folder.host.c_str());
      if (!listing) continue;
      while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        struct stat info {};
        if (type == DT_UNKNOWN || (type == DT_REG && reportFiles)) {
          if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        const std::string windows = folder.windows + "\\" + windowsNameOf(name);
        const std::string host = folder.host + "/" + std::string(name);
        if (type == DT_DIR) {
          // Below a user's own folder, the prefix itself is watched where its drives reach it.
          struct stat inner {};
          if (folder.belowShellFolder && ::fstatat(::dirfd(listing), entry->d_name, &inner, AT_SYMLINK_NOFOLLOW) == 0 &&
              isPrefixFolder({uint64_t(inner.st_dev), uint64_t(inner.st_ino)}))
            continue;
          stack.push_back({host, windows, folder.linkBoundary, folder.belowShellFolder});
        } else if (type == DT_LNK && !folder.belowShellFolder &&
                   linkPassage(host, folder.linkBoundary, false) == LinkPassage::ShellFolder) {
          // One of the user's own folders: watched where it leads, under its own name.
          if (const auto target = followLinksByText(host))
            stack.push_back({target->string(), windows, target->string(), true});
        } else if (type == DT_REG && reportFiles) {
          // A walk's report: the file's own events, queued since the folder was watched, may still
          // come, and one of the file as it is now must not report it a second time.
          if (wd >= 0)
            reportOrFallBehind(kInNewFolder, windows, stampOf(info), true, wd);
          else if (!report(kInNewFolder, windows, stampOf(info), true))
            noteUnrecoverable();
        }
      }
      ::closedir(listing);
    }
  }

  Watch addWatch(WatchedFolder& folder, int* wd) {
    struct stat info {};
    if (::lstat(folder.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Watch::Failed;
    folder.key = {uint64_t(info.st_dev), uint64_t(info.st_ino)};
    // Reached again through a bind mount (a loop, or a second way to the same folder): walked once.
    if (watchedKeys_.count(folder.key)) return Watch::AlreadyWatched;
    if (options_.watchLimit && folders_.size() >= options_.watchLimit) return beyondLimit(folder);
    *wd = inotify_add_watch(inotify_, folder.host.c_str(), kFolderEvents);
    if (*wd < 0) return errno == ENOSPC ? beyondLimit(folder) : Watch::Failed;
    if (!folders_.try_emplace(*wd, folder).second) return Watch::AlreadyWatched;
    watchedKeys_.emplace(folder.key, *wd);
    unwatched_.erase(folder.key);
    updateFolderCount();
    return Watch::Added;
  }

  Watch beyondLimit(const WatchedFolder& folder) {
    noteWatchLimit(folder);
    // Counted once however it is reached; entered once, for the folders below it.
    if (!unwatched_.insert(folder.key).second) return Watch::AlreadyWatched;
    updateFolderCount();
    return Watch::BeyondLimit;
  }

  // A folder moved away: its watches end (it may come back under another name, then it is walked
  // again as a new folder).
  void forgetTree(const std::string& host) {
    const std::string below = host + "/";
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (it->second.host == host || it->second.host.compare(0, below.size(), below) == 0) {
        inotify_rm_watch(inotify_, it->first);
        watchedKeys_.erase(it->second.key);
        behind_.erase(it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
    updateFolderCount();
  }

  // ---- catching up with lost events --------------------------------------------------------------

  // A file the pending list has no room for: its folder is walked again once there is room, for
  // every file changed since this one was.
  void reportOrFallBehind(char kind, const std::string& windowsPath, const FileChangeStamp& stamp, bool fromWalk,
                          int wd) {
    if (report(kind, windowsPath, stamp, fromWalk)) return;
    const int64_t since = stamp.changedNs - kTimestampSlackNs;
    auto [entry, added] = behind_.try_emplace(wd, since);
    if (!added) entry->second = std::min(entry->second, since);
  }

  // Walks again the folders that lost events (every watched folder after the system's queue
  // overflowed, else those whose files found the pending list full), once the pending list has room
  // for what the walk finds: each regular file changed since the loss and before the walk began is
  // reported, unless it was already reported as it is now. Files changed after the walk began have
  // their events still coming. Folders that appeared meanwhile are watched as new ones.
  void catchUp() {
    while ((allBehindSince_ || !behind_.empty()) && !stopping_) {
      {
        std::lock_guard lock(mutex_);
        if (!hasRoomForWalk()) {
          waitingForRoom_ = true;  // the next collect that makes room wakes the thread
          return;
        }
      }
      const int64_t walkStart = realTimeNow();
      std::vector<std::pair<WatchedFolder, int64_t>> walk;
      if (allBehindSince_) {
        walk.reserve(folders_.size());
        for (const auto& [wd, folder] : folders_) {
          const auto behind = behind_.find(wd);
          walk.emplace_back(folder,
                            behind == behind_.end() ? *allBehindSince_ : std::min(behind->second, *allBehindSince_));
        }
      } else {
        for (const auto& [wd, since] : behind_)
          if (const auto folder = folders_.find(wd); folder != folders_.end()) walk.emplace_back(folder->second, since);
      }
      allBehindSince_.reset();
      behind_.clear();
      for (const auto& [folder, since] : walk) {
        if (stopping_) return;
        walkAgain(folder, since, walkStart);
      }
      std::lock_guard lock(mutex_);
      ++status_.catchUpWalks;
    }
  }

  void walkAgain(const WatchedFolder& folder, int64_t since, int64_t walkStart) {
    const auto watched = watchedKeys_.find(folder.key);
    if (watched == watchedKeys_.end()) return;  // gone meanwhile
    const int wd = watched->second;
    DIR* listing = ::opendir(folder.host.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string windows = folder.windows + "\\" + windowsNameOf(name);
      if (S_ISDIR(info.st_mode)) {
        const FolderKey key{uint64_t(info.st_dev), uint64_t(info.st_ino)};
        if (folder.belowShellFolder && isPrefixFolder({key.device, key.inode})) continue;
        if (!watchedKeys_.count(key) && !unwatched_.count(key))
          watchTree({folder.host + "/" + std::string(name), windows, folder.linkBoundary, folder.belowShellFolder},
                    true);
        continue;
      }
      if (!S_ISREG(info.st_mode)) continue;
      const int64_t changed = nanoseconds(info.st_ctim);
      if (changed >= since && changed <= walkStart)
        reportOrFallBehind(kChangedUnseen, windows, stampOf(info), true, wd);
    }
    ::closedir(listing);
  }

  // ---- records -----------------------------------------------------------------------------------

  // False when the pending list is full (the record is not kept).
  bool report(char kind, const std::string& windowsPath, const FileChangeStamp& stamp, bool fromWalk) {
    const uint64_t key = reportKey(windowsPath, stamp);
    std::lock_guard lock(mutex_);
    // The record separates its fields by TAB: a path holding one cannot be told apart.
    if (windowsPath.find('\t') != std::string::npos) {
      ++status_.unreportableNames;
      return true;
    }
    if (pendingPaths_.count(windowsPath)) return true;
    // The same file as it was when reported already: once by a walk, its events are still to come;
    // once by its event, a walk finds it again.
    if (walkReports_.contains(key) || (fromWalk && recentReports_.contains(key))) return true;
    if (pending_.size() >= options_.pendingLimit) return false;
    pendingPaths_.insert(windowsPath);
    pending_.emplace_back(kind, windowsPath);
    recentReports_.insert(key);
    if (fromWalk) walkReports_.insert(key);
    reportedSinceTold_ = true;
    return true;
  }

  void tellRecordsWaiting() {
    bool tell = false;
    {
      std::lock_guard lock(mutex_);
      tell = std::exchange(reportedSinceTold_, false);
    }
    if (!tell) return;
    std::function<void()> notice;
    {
      std::lock_guard running(runningMutex);
      if (runningStandIn == this) notice = recordsWaitingNotice;
    }
    if (notice) notice();
  }

  // A file of a new folder beyond the watch limit found the pending list full: no folder to walk
  // again holds it.
  void noteUnrecoverable() {
    std::lock_guard lock(mutex_);
    ++status_.recordsLost;
    sayOnce(lostSaid_, "eFilter: more file events came than were collected; some files were not reported\n");
  }

  void noteWatchLimit(const WatchedFolder& folder) {
    std::lock_guard lock(mutex_);
    status_.watchLimitReached = true;
    if (limitSaid_) return;
    limitSaid_ = true;
    std::fprintf(stderr,
                 "eFilter: the limit of watched folders is reached at %zu folders (fs.inotify.max_user_watches);"
                 " %s and the folders after it are not watched\n",
                 folders_.size(), folder.windows.c_str());
  }

  static void sayOnce(bool& said, const char* text) {
    if (!said) std::fputs(text, stderr);
    said = true;
  }

  void updateFolderCount() {
    std::lock_guard lock(mutex_);
    status_.watchedFolders = folders_.size();
    status_.unwatchedFolders = unwatched_.size();
  }

  // ---- what other programs read ------------------------------------------------------------------

  void publishWatchState() {
    updateFolderCount();
    unwatchedPublished_ = unwatched_.size();
    const std::optional<std::filesystem::path> file = watchStateFile(serviceName_);
    if (!file) return;
    FilterWatchState state;
    state.watchedFolders = folders_.size();
    state.unwatchedFolders = unwatched_.size();
    state.watchLimit = options_.watchLimit ? options_.watchLimit : systemWatchLimit();
    const std::string text = "watched " + std::to_string(state.watchedFolders) + "\nunwatched " +
                             std::to_string(state.unwatchedFolders) + "\nlimit " + std::to_string(state.watchLimit) +
                             "\n";
    // Whole or not at all: readers never see half a state.
    const std::filesystem::path temporary = file->string() + ".new";
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return;
    const bool written = ::write(descriptor, text.data(), text.size()) == ssize_t(text.size());
    ::close(descriptor);
    if (!written || ::rename(temporary.c_str(), file->c_str()) != 0) ::unlink(temporary.c_str());
  }

  void withdrawWatchState() {
    if (const auto file = watchStateFile(serviceName_)) ::unlink(file->c_str());
  }

  const std::string serviceName_;
  const FilterDriverOptions options_;
  std::mutex control_;  // serialises the device calls that change the watcher
  int inotify_ = -1;
  int wake_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  // The watching thread's own.
  std::unordered_map<int, WatchedFolder> folders_;
  std::unordered_map<FolderKey, int, FolderKeyHash> watchedKeys_;
  std::unordered_set<FolderKey, FolderKeyHash> unwatched_;  // found beyond the watch limit
  size_t unwatchedPublished_ = 0;
  std::unordered_map<int, int64_t> behind_;  // folder -> files changed since then are looked for again
  std::optional<int64_t> allBehindSince_;    // the system's queue overflowed: every folder
  int64_t queueEmptiedAt_ = 0;
  BoundedKeySet recentReports_{kRecentReportsKept};  // what was reported, as it was
  BoundedKeySet walkReports_{kWalkReportsKept};      // what walks reported, until its events are past

  mutable std::mutex mutex_;  // the fields below
  uint32_t drives_ = 0;
  std::deque<std::pair<char, std::string>> pending_;
  std::unordered_set<std::string> pendingPaths_;
  bool waitingForRoom_ = false;
  bool reportedSinceTold_ = false;
  FilterDriverStatus status_;
  bool limitSaid_ = false, lostSaid_ = false;
};

}  // namespace

void registerFilterDriver(std::string_view serviceName, FilterDriverOptions options) {
  registerServiceDriver(serviceName, [name = std::string(serviceName), options] {
    return std::make_unique<FilterStandIn>(name, options);
  });
}

void onFilterRecordsWaiting(std::function<void()> notice) {
  std::lock_guard lock(runningMutex);
  recordsWaitingNotice = std::move(notice);
}

std::optional<FilterWatchState> filterWatchState(std::string_view serviceName) {
  const std::optional<std::filesystem::path> file = watchStateFile(serviceName);
  if (!file) return std::nullopt;
  std::FILE* stream = std::fopen(file->c_str(), "re");
  if (!stream) return std::nullopt;
  unsigned long long watched = 0, unwatched = 0, limit = 0;
  const bool read = std::fscanf(stream, "watched %llu unwatched %llu limit %llu", &watched, &unwatched, &limit) == 3;
  std::fclose(stream);
  if (!read) return std::nullopt;
  return FilterWatchState{size_t(watched), size_t(unwatched), size_t(limit)};
}

size_t suggestedWatchLimit(const FilterWatchState& state) {
  constexpr size_t kStep = 65536;
  const size_t needed = std::max(state.watchLimit, state.watchedFolders) + state.unwatchedFolders;
  return (needed + needed / 4 + kStep - 1) / kStep * kStep;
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
