#pragma once
// Where the machine ends: the files the suite may scan, end processes for and treat.
//
// Inside the machine are the local drives of the prefix (fixed, removable, CD-ROM or RAM disk by
// getDriveType), other than a drive that leads to the host's root folder, and the folder of
// InstallDir. Outside are the host's own programs and libraries (z:), Wine's built-in libraries in
// its own folders, drives that lead out of the prefix (network drives unless the registry says
// otherwise), and anything reached through a link that leaves its drive. A file outside is never
// scanned as a program of the machine, and no treatment ever deletes it.
#include <filesystem>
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

 private:
  std::vector<std::filesystem::path> localDriveRoots_;  // links resolved
  std::filesystem::path installFolder_;                  // links resolved; empty when unknown
};

// MachineBounds::current().containsWindowsPath(windowsPath).
bool isInsideMachine(std::string_view windowsPath);

}  // namespace platform
