#include "platform/links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

bool fail(long error) {
  setLastError(error);
  return false;
}

long errorOf(int error, const std::filesystem::path& host) {
  switch (error) {
    case ENOENT: {
      struct stat parent {};
      // Windows tells a missing entry of an existing folder (2) from a missing folder (3).
      const bool folderExists = ::stat(host.parent_path().c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
      return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace

bool deleteLink(std::string_view path) {
  const PathResolution entry = resolveWindowsPath(path);
  switch (entry.fault) {
    case PathFault::None: break;
    case PathFault::Malformed: return fail(ERROR_INVALID_NAME);
    case PathFault::NoSuchDrive:
    case PathFault::EscapesDrive: return fail(ERROR_PATH_NOT_FOUND);
    case PathFault::ThroughForeignLink: return fail(ERROR_ACCESS_DENIED);
  }
  // A drive root, and the link of a user's own folder, which is that folder, never go.
  if (entry.hostPath == entry.driveRoot || entry.leafIsShellFolder) return fail(ERROR_ACCESS_DENIED);
  struct stat info {};
  if (::lstat(entry.hostPath.c_str(), &info) != 0) return fail(errorOf(errno, entry.hostPath));
  if (!S_ISLNK(info.st_mode)) return fail(ERROR_INVALID_PARAMETER);
  // unlink takes the link's own name away; its target is never looked at.
  if (::unlink(entry.hostPath.c_str()) != 0) return fail(errorOf(errno, entry.hostPath));
  setLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace platform
