#pragma once
// Where the machine ends: the files the suite may scan, end processes for and treat.
//
// Inside the machine are the local drives of the prefix (fixed, removable, CD-ROM or RAM disk by
// getDriveType), other than a drive that leads to the host's root folder, and the folder of
// InstallDir. Outside are the host's own programs and libraries (z:), Wine's built-in libraries in
// its own folders, drives that lead out of the prefix (network drives unless the registry says
// otherwise), and anything reached through a link that leaves its drive, but for the link of one of
// the user's own folders (platform/paths.h): what lies below it is inside wherever the link stands
// inside. A file outside is never scanned as a program of the machine, and no treatment ever deletes it.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

class MachineBounds {
 public:
  // The bounds as the prefix and the registry give them now (read once; callers that test many
  // paths keep one object).
  static MachineBounds current();

  // A host path as the kernel shows it (links resolved), such as a mapped file or an executable.
  bool containsHostPath(const std::filesystem::path& hostPath) const;
  // A Windows path of the suite: it must map to a host path without passing a link that leaves
  // its drive, and its last component must not be such a link.
  bool containsWindowsPath(std::string_view windowsPath) const;
  // A folder a registry value names (TEMP, the shell folders, the browser cache, Cookies, Recent,
  // History) that a cleaner may empty: it lies on one of the machine's own drives inside the prefix,
  // or below one of the user's own folders there. A value naming a host folder through Z:, or a
  // drive mapped outside the prefix, or InstallDir's folder outside it, is not one.
  bool ownsFolder(std::string_view windowsPath) const;

 private:
  // Where the path's entry lies for judging it (links resolved; below the link of a user's own
  // folder, the place of that link); nullopt when the path does not map or leaves what it may reach.
  static std::optional<std::filesystem::path> placeOf(std::string_view windowsPath);

  std::vector<std::filesystem::path> localDriveRoots_;   // links resolved
  std::vector<std::filesystem::path> prefixDriveRoots_;  // the local ones inside the prefix
  std::filesystem::path installFolder_;                  // links resolved; empty when unknown
};

// MachineBounds::current().containsWindowsPath(windowsPath).
bool isInsideMachine(std::string_view windowsPath);

}  // namespace platform
