#pragma once
// One hive file of the prefix as this process sees it: loaded when first used, loaded again
// whenever the file changed (size, times, inode), locked for changes with a lock file beside it
// and saved through a temporary file renamed over it, so other processes never read half a hive
// and two writers never lose each other's changes.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/hive.h"

namespace platform::hive {

class HiveFile {
 public:
  // relativeTo: the registry path the hive holds, for the header of a hive created new.
  HiveFile(std::filesystem::path path, std::u16string relativeTo);
  ~HiveFile();
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Brings the tree up to date with the file. A missing file is an empty hive.
  void refresh();
  // 0, or the error every access gets: ERROR_ACCESS_DENIED when the file cannot be read,
  // ERROR_BADDB when it is not a hive.
  long readError() const { return readError_; }
  // 0, or the error a change gets: readError(), or ERROR_BADDB when some lines could not be
  // understood (saving would drop them).
  long writeError() const { return readError_ ? readError_ : damaged_ ? kDamagedError : 0; }
  // The user's words for readError() / writeError(); empty when the hive is sound.
  const std::string& problem() const { return problem_; }

  Hive& hive() { return *hive_; }
  // Changes whenever a key object may have gone away: the tree was replaced or a key removed.
  uint64_t generation() const { return generation_; }
  void keysRemoved();

  // Takes the lock file (waiting up to a limit for other writers). 0 or an error with *problem set.
  // Every program changing the hive must name the same file; without one it lies beside the hive.
  long lock(const std::filesystem::path& lockFile, std::string* problem);
  long lock(std::string* problem) { return lock(path_.string() + ".lock", problem); }
  void unlock();
  bool locked() const { return lockFd_ >= 0; }

  // Marks the tree as changed since the last save.
  void changed() { dirty_ = true; }
  bool dirty() const { return dirty_; }
  // Writes the tree when it changed. On failure the file is untouched and the tree is dropped,
  // so the next access reads the file again.
  long save(std::string* problem);
  // Forgets the changes made since the last save: the next access reads the file as it is.
  void dropChanges();

 private:
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const Identity&) const = default;
  };
  static constexpr long kDamagedError = ERROR_BADDB;
  static Identity identityOf(const struct stat& status);
  void replaceTree(std::unique_ptr<Hive> tree);
  void load();

  std::filesystem::path path_;
  std::u16string relativeTo_;
  std::unique_ptr<Hive> hive_;
  bool loaded_ = false;
  Identity identity_;
  long readError_ = 0;
  bool damaged_ = false;
  std::string problem_;
  bool dirty_ = false;
  uint64_t generation_ = 0;
  int lockFd_ = -1;
};

}  // namespace platform::hive
