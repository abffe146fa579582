#include "platform/hive_wineserver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace platform::hive {
namespace {

constexpr const char* kServerFolderRoot = "/tmp";

bool isHeldByAnotherProcess(const std::filesystem::path& lockFile) {
  // Without waiting: the folders looked at lie in /tmp, where anyone may put a FIFO in a lock's place.
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Present but not openable (another user's server): assume it runs.
  if (fd < 0) return errno != ENOENT && errno != ENOTDIR;
  // A server's lock is a regular file; whatever else has the name is no server's.
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return false;
  }
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // the whole file
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace

std::optional<std::filesystem::path> runningWineserverLock(const std::filesystem::path& prefix) {
  struct stat prefixStat;
  if (::stat(prefix.c_str(), &prefixStat) != 0) return std::nullopt;
  char serverFolder[64];
  std::snprintf(serverFolder, sizeof serverFolder, "server-%llx-%llx",
                static_cast<unsigned long long>(prefixStat.st_dev),
                static_cast<unsigned long long>(prefixStat.st_ino));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kServerFolderRoot, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("wine-") && !name.starts_with(".wine-")) continue;
    const std::filesystem::path lockFile = entry.path() / serverFolder / "lock";
    if (isHeldByAnotherProcess(lockFile)) return lockFile;
  }
  return std::nullopt;
}

std::string wineserverRefusalText(const std::filesystem::path& prefix) {
  return "A wineserver is running on the prefix " + prefix.string() +
         "; it keeps the registry in memory and would overwrite any change made to the hive files. "
         "Stop it first, then try again: WINEPREFIX=\"" + prefix.string() + "\" wineserver -k";
}

std::string staleRegistryText(const std::filesystem::path& prefix) {
  return "a wineserver is running on the prefix " + prefix.string() +
         ": the registry read from its files may be older than the running Wine's, which saves its changes "
         "up to about 30 seconds later. For an up-to-date registry stop it first: WINEPREFIX=\"" + prefix.string() +
         "\" wineserver -k";
}

}  // namespace platform::hive
