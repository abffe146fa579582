#include "platform/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/errors.h"

namespace platform::hive {
namespace {

// How long a writer waits for another process to finish its change before giving up.
constexpr auto kLockPatience = std::chrono::seconds(30);
constexpr size_t kProblemsShown = 3;

// Generations are unique across all hive files of the process, so a handle can never mistake
// a new tree for the one it cached a key of.
std::atomic<uint64_t> lastGeneration{0};

std::string describeErrno(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

bool readAll(int fd, size_t expected, std::string* text) {
  text->clear();
  text->reserve(expected + 1);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t result = ::read(fd, buffer, sizeof buffer);
    if (result < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (result == 0) return true;
    text->append(buffer, static_cast<size_t>(result));
  }
}

}  // namespace

HiveFile::Identity HiveFile::identityOf(const struct stat& status) {
  return {true,
          status.st_dev,
          status.st_ino,
          status.st_size,
          status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec,
          status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec};
}

HiveFile::HiveFile(std::filesystem::path path, std::u16string relativeTo)
    : path_(std::move(path)), relativeTo_(std::move(relativeTo)), hive_(std::make_unique<Hive>(relativeTo_)) {}

HiveFile::~HiveFile() { unlock(); }

void HiveFile::replaceTree(std::unique_ptr<Hive> tree) {
  hive_ = std::move(tree);
  dirty_ = false;
  generation_ = ++lastGeneration;
}

void HiveFile::keysRemoved() { generation_ = ++lastGeneration; }

void HiveFile::refresh() {
  struct stat now;
  if (::stat(path_.c_str(), &now) != 0) {
    if (errno != ENOENT) {
      readError_ = ERROR_ACCESS_DENIED;
      problem_ = describeErrno("Cannot read the registry hive", path_);
      return;
    }
    if (!loaded_ || identity_.exists || readError_) {
      replaceTree(std::make_unique<Hive>(relativeTo_));
      identity_ = {};
      loaded_ = true;
      readError_ = 0;
      damaged_ = false;
      problem_.clear();
    }
    return;
  }
  if (loaded_ && identityOf(now) == identity_) return;
  load();
}

void HiveFile::load() {
  loaded_ = false;
  readError_ = 0;
  damaged_ = false;
  problem_.clear();
  // Without waiting: a FIFO in the hive's place would hold the open until something writes to it.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat opened;
  std::string text;
  const bool statted = fd >= 0 && ::fstat(fd, &opened) == 0;
  const bool regular = statted && S_ISREG(opened.st_mode);
  if (!regular || !readAll(fd, static_cast<size_t>(opened.st_size), &text)) {
    readError_ = ERROR_ACCESS_DENIED;
    problem_ = statted && !regular ? "The registry hive " + path_.string() +
                                         " is not a regular file (a FIFO, a device or a folder); it is not read."
                                   : describeErrno("Cannot read the registry hive", path_);
    if (fd >= 0) ::close(fd);
    replaceTree(std::make_unique<Hive>(relativeTo_));
    return;
  }
  ::close(fd);
  auto tree = std::make_unique<Hive>(relativeTo_);
  std::vector<LoadProblem> problems;
  if (!tree->load(std::move(text), &problems, currentFileTime())) {
    readError_ = ERROR_BADDB;
    problem_ = "The file " + path_.string() + " is not a registry hive; it is left as it is.";
    replaceTree(std::make_unique<Hive>(relativeTo_));
    return;
  }
  if (!problems.empty()) {
    damaged_ = true;
    problem_ = "The registry hive " + path_.string() + " has " + std::to_string(problems.size()) +
               " damaged line(s); it is not changed until they are mended:";
    for (size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
      problem_ += " line " + std::to_string(problems[i].line) + ": " + problems[i].text + ";";
  }
  replaceTree(std::move(tree));
  identity_ = identityOf(opened);
  loaded_ = true;
}

long HiveFile::lock(const std::filesystem::path& lockPath, std::string* problem) {
  if (lockFd_ >= 0) return 0;
  // Without waiting and without a terminal: only a regular file serves as the lock; a FIFO or a
  // device in its place is refused, never opened for good.
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    *problem = describeErrno("Cannot create the registry lock file", lockPath);
    return ERROR_ACCESS_DENIED;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    *problem = "The registry lock file " + lockPath.string() + " is not a regular file; the change was not made.";
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  const auto giveUp = std::chrono::steady_clock::now() + kLockPatience;
  auto pause = std::chrono::microseconds(200);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > giveUp) {
      *problem =
          "Another program has held the registry lock " + lockPath.string() + " too long; the change was not made.";
      ::close(fd);
      return ERROR_ACCESS_DENIED;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20'000));
  }
  lockFd_ = fd;
  return 0;
}

void HiveFile::unlock() {
  if (lockFd_ < 0) return;
  ::flock(lockFd_, LOCK_UN);
  ::close(lockFd_);
  lockFd_ = -1;
}

void HiveFile::dropChanges() {
  if (!dirty_) return;
  loaded_ = false;
  dirty_ = false;
}

long HiveFile::save(std::string* problem) {
  if (!dirty_) return 0;
  // No flush, as Wine does none: the rename makes the change atomic for every reader, and a sync
  // per change (about 15 ms) would make writing many values one by one unbearably slow.
  std::string reason;
  const Hive& tree = *hive_;
  const bool saved = replaceFileContent(
                         path_, [&tree](const ContentSink& write) { tree.save(write); },
                         {.flush = false, .newFileMode = 0644}, &reason) == ERROR_SUCCESS;
  struct stat now;
  if (!saved || ::stat(path_.c_str(), &now) != 0) {
    *problem = "Cannot save the registry hive " + path_.string() + ": " + (saved ? std::strerror(errno) : reason);
    loaded_ = false;  // the change is dropped: the next access reads the file as it is
    dirty_ = false;
    return ERROR_REGISTRY_IO_FAILED;
  }
  // The lock keeps other writers away, so this is the identity of the file just written.
  identity_ = identityOf(now);
  dirty_ = false;
  return 0;
}

}  // namespace platform::hive
