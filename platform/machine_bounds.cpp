#include "platform/machine_bounds.h"

#include <algorithm>
#include <system_error>

#include "platform/drives.h"
#include "platform/paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

bool isLocalType(uint32_t type) {
  return type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
}

}  // namespace

MachineBounds MachineBounds::current() {
  MachineBounds bounds;
  for (const Drive& drive : listDrives()) {
    // The host's root is never part of the machine, whatever type the registry gives its drive:
    // everything of the host would be.
    if (drive.root == drive.root.root_path()) continue;
    if (isLocalType(getDriveType(std::string{drive.letter, ':'}))) bounds.localDriveRoots_.push_back(drive.root);
  }
  std::error_code error;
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

bool MachineBounds::containsWindowsPath(std::string_view windowsPath) const {
  const PathResolution resolution = resolveWindowsPath(windowsPath);
  if (!resolution || resolution.leafIsForeignLink) return false;
  // The components are resolved without regard to case, but links inside the drive are kept:
  // what decides is where the file really lies.
  std::error_code error;
  fs::path real = fs::weakly_canonical(resolution.hostPath, error);
  if (error) real = resolution.hostPath;
  return containsHostPath(real);
}

bool isInsideMachine(std::string_view windowsPath) { return MachineBounds::current().containsWindowsPath(windowsPath); }

}  // namespace platform
