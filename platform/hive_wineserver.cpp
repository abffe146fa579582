#include "platform/hive_wineserver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform::hive {
namespace {

bool isHeldByAnotherProcess(const std::filesystem::path& lockFile) {
  // Without waiting: a FIFO in a lock's place must not hold the caller up.
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Present in the user's own folder but not openable: assume it runs.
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

// A folder a server of this user can use: a real folder (no link) that the user owns. Wine refuses
// any other, so one of another user (or planted by one) serves none of this user's prefixes.
bool isOwnFolder(const std::filesystem::path& folder) {
  struct stat status;
  return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

std::filesystem::path temporaryFolder() {
  const char* configured = std::getenv("TMPDIR");
  return configured && *configured == '/' ? configured : "/tmp";
}

// Debian's Wine names its server's top folder in the prefix's file "wineserver": a "wine-XXXXXX"
// made in the temporary folder. Empty when the file is missing or names anything else.
std::string namedTopFolder(const std::filesystem::path& prefix) {
  const int fd = ::open((prefix / "wineserver").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return {};
  char text[256];
  const ssize_t length = ::read(fd, text, sizeof text);
  ::close(fd);
  if (length <= 0 || size_t(length) >= sizeof text) return {};
  std::string name(text, size_t(length));
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  if (!name.starts_with("wine-") || name.find('/') != std::string::npos) return {};
  return name;
}

}  // namespace

std::optional<std::filesystem::path> runningWineserverLock(const std::filesystem::path& prefix) {
  struct stat prefixStat;
  if (::stat(prefix.c_str(), &prefixStat) != 0) return std::nullopt;
  char serverFolder[64];
  std::snprintf(serverFolder, sizeof serverFolder, "server-%llx-%llx",
                static_cast<unsigned long long>(prefixStat.st_dev), static_cast<unsigned long long>(prefixStat.st_ino));
  // The places a server of this user keeps its folder for the prefix, and only those: folders of
  // other users (unreadable to this one) serve other users' prefixes.
  const std::string user = std::to_string(::getuid());
  std::vector<std::filesystem::path> tops{"/run/user/" + user + "/wine", "/tmp/.wine-" + user};
  if (const std::string named = namedTopFolder(prefix); !named.empty())
    tops.insert(tops.begin(), temporaryFolder() / named);
  for (const std::filesystem::path& top : tops) {
    if (!isOwnFolder(top) || !isOwnFolder(top / serverFolder)) continue;
    const std::filesystem::path lockFile = top / serverFolder / "lock";
    if (isHeldByAnotherProcess(lockFile)) return lockFile;
  }
  return std::nullopt;
}

std::string wineserverRefusalText(const std::filesystem::path& prefix) {
  return "A wineserver is running on the prefix " + prefix.string() +
         "; it keeps the registry in memory and would overwrite any change made to the hive files. "
         "Stop it first, then try again: WINEPREFIX=\"" +
         prefix.string() + "\" wineserver -k";
}

std::string staleRegistryText(const std::filesystem::path& prefix) {
  return "a wineserver is running on the prefix " + prefix.string() +
         ": the registry read from its files may be older than the running Wine's, which saves its changes "
         "up to about 30 seconds later. For an up-to-date registry stop it first: WINEPREFIX=\"" +
         prefix.string() + "\" wineserver -k";
}

}  // namespace platform::hive
