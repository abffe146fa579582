#include "platform/machine_bounds.h"

#include <algorithm>
#include <system_error>

#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/prefix.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

bool isLocalType(uint32_t type) {
  return type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
}

}  // namespace

MachineBounds MachineBounds::current() {
  MachineBounds bounds;
  std::error_code error;
  const fs::path prefix = fs::weakly_canonical(prefixRoot(), error);
  const bool prefixKnown = !error && !prefix.empty();
  for (const Drive& drive : listDrives()) {
    // The host's root is never part of the machine, whatever type the registry gives its drive:
    // everything of the host would be.
    if (drive.root == drive.root.root_path()) continue;
    if (!isLocalType(getDriveType(std::string{drive.letter, ':'}))) continue;
    bounds.localDriveRoots_.push_back(drive.root);
    if (prefixKnown && isWithin(drive.root, prefix)) bounds.prefixDriveRoots_.push_back(drive.root);
  }
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) bounds.installFolder_ = executable.parent_path();
  return bounds;
}

bool MachineBounds::containsHostPath(const fs::path& hostPath) const {
  if (!hostPath.is_absolute()) return false;
  const fs::path normal = hostPath.lexically_normal();
  if (!installFolder_.empty() && isWithin(normal, installFolder_)) return true;
  return std::any_of(localDriveRoots_.begin(), localDriveRoots_.end(),
                     [&](const fs::path& root) { return isWithin(normal, root); });
}

std::optional<fs::path> MachineBounds::placeOf(std::string_view windowsPath) {
  const PathResolution resolution = resolveWindowsPath(windowsPath);
  if (!resolution || resolution.leafIsForeignLink) return std::nullopt;
  // The components are resolved without regard to case, but links inside the drive are kept:
  // what decides is where the file really lies.
  std::error_code error;
  fs::path real = fs::weakly_canonical(resolution.hostPath, error);
  if (error) real = resolution.hostPath;
  if (resolution.shellFolderLink.empty()) return real;
  // Below a user's own folder: it must stay in the folder the link leads to, and is where the link is.
  const fs::path boundary = fs::weakly_canonical(resolution.linkBoundary, error);
  if (error || !isWithin(real, boundary)) return std::nullopt;
  const fs::path& link = resolution.shellFolderLink;
  const fs::path holder = fs::weakly_canonical(link.parent_path(), error);
  if (error) return std::nullopt;
  return holder / link.filename();
}

bool MachineBounds::containsWindowsPath(std::string_view windowsPath) const {
  const std::optional<fs::path> place = placeOf(windowsPath);
  return place && containsHostPath(*place);
}

bool MachineBounds::ownsFolder(std::string_view windowsPath) const {
  const std::optional<fs::path> place = placeOf(windowsPath);
  if (!place) return false;
  // A drive root itself is no folder to empty: "every file in it" would be the drive's own files.
  return std::any_of(prefixDriveRoots_.begin(), prefixDriveRoots_.end(),
                     [&](const fs::path& root) { return isWithin(*place, root) && *place != root; });
}

bool isInsideMachine(std::string_view windowsPath) { return MachineBounds::current().containsWindowsPath(windowsPath); }

}  // namespace platform
