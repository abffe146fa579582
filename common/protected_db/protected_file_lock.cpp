#include "common/protected_db/protected_file_lock.h"

#include <algorithm>
#include <thread>

#include "platform/paths.h"

namespace common {

ProtectedFileInUse::ProtectedFileInUse(const std::string& protectedPath)
    : std::runtime_error(protectedPath + " is in use by another program of the suite") {}

ProtectedFileLock::ProtectedFileLock(const std::string& protectedPath, std::chrono::milliseconds wait) {
  const std::string lockPath = LockPathOf(protectedPath);
  const auto notALockFile = [&] {
    return std::runtime_error(lockPath + " is not a lock file, so " + protectedPath + " is not opened for changes");
  };
  // Opening a FIFO would wait for a writer, a folder cannot be held: the suite made neither.
  const platform::EntryKind kind = platform::entryKind(lockPath);
  if (kind != platform::EntryKind::Missing && kind != platform::EntryKind::File) throw notALockFile();

  const auto giveUp = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    // Regular files only, also should a FIFO take the name after the look above.
    file_ = platform::File::open(lockPath, platform::File::Read, platform::File::Disposition::OpenAlways,
                                 {.exclusive = true, .regularFileOnly = true});
    if (file_) return;
    if (platform::lastError() != platform::ERROR_SHARING_VIOLATION) {
      // Something else than a file took the name meanwhile; otherwise no lock file can be made here.
      if (platform::entryKind(lockPath) == platform::EntryKind::Special) throw notALockFile();
      return;
    }
    if (std::chrono::steady_clock::now() >= giveUp) throw ProtectedFileInUse(protectedPath);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

void ProtectedFileLock::Release() { file_.reset(); }

}  // namespace common
