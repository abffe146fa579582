#pragma once
// The writers' lock of a protected file: the file "<protected file>.lock" beside it, held for
// exclusive use by the one program of the suite that has unprotected the file to change it, until
// it has protected its changes back (or given them up). Without it two programs would each write
// back their own working copy and the later one would silently drop the other's changes.
// Readers take no lock: they read the protected file whole, and a writer replaces it by a rename.
// The lock file stays where it is once made (removing it would let a waiting writer and a new one
// both hold a lock); a program that ends, however it ends, lets go of it.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/files.h"

namespace common {

// How long a writer waits for another program of the suite to finish with a protected file.
constexpr std::chrono::seconds kProtectedFileLockWait{10};

// The text names the protected file: "<path> is in use by another program of the suite".
class ProtectedFileInUse : public std::runtime_error {
 public:
  explicit ProtectedFileInUse(const std::string& protectedPath);
};

class ProtectedFileLock {
 public:
  // Takes the lock of the protected file, waiting up to `wait` while another holder has it
  // (in this program or another). Raises ProtectedFileInUse when it stays held, and
  // std::runtime_error when something that is no lock file (a folder, a FIFO, a link) has the lock
  // file's name. Where no lock file can be made (a read-only or missing folder) none is held: no
  // program of the suite can write the protected file back there either.
  explicit ProtectedFileLock(const std::string& protectedPath, std::chrono::milliseconds wait = kProtectedFileLockWait);
  ProtectedFileLock(ProtectedFileLock&&) noexcept = default;
  ProtectedFileLock& operator=(ProtectedFileLock&&) noexcept = default;
  ~ProtectedFileLock() = default;

  // Lets go of the lock now (also done at destruction).
  void Release();

  static std::string LockPathOf(const std::string& protectedPath) { return protectedPath + ".lock"; }

 private:
  std::optional<platform::File> file_;
};

}  // namespace common
