#pragma once
// The drives of the machine: the letters of <prefix>/dosdevices and the host folders they lead to.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Drive {
  char letter;                 // upper case, 'A'..'Z'
  std::filesystem::path root;  // the host folder the letter leads to, symbolic links resolved
};

// Every drive whose dosdevices entry leads to an existing folder, in letter order.
std::vector<Drive> listDrives();

// toWindowsPath (platform/paths.h) with the drives listed a moment ago, for a caller that names many
// host paths at once.
std::string toWindowsPath(const std::filesystem::path& hostPath, const std::vector<Drive>& drives);

// The host folder of one drive letter (either case); nullopt when the drive does not exist.
std::optional<std::filesystem::path> driveRoot(char letter);

// GetLogicalDrives: bit 0 is A:, bit 25 Z:.
uint32_t getLogicalDrives();
// GetLogicalDriveStrings: the roots "C:\", "Z:\" in letter order.
std::vector<std::string> getLogicalDriveStrings();

constexpr uint32_t DRIVE_UNKNOWN = 0, DRIVE_NO_ROOT_DIR = 1, DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3, DRIVE_REMOTE = 4,
                   DRIVE_CDROM = 5, DRIVE_RAMDISK = 6;

// GetDriveType of "C:\", "C:" or "c". A value named "c:" under HKLM\Software\Wine\Drives (hd,
// network, floppy, cdrom, ramdisk) decides; without one a: and b: are floppies, a drive whose folder
// lies outside the prefix (z:, the host root) is a network drive, so whole-drive walks stay in the
// prefix, and the others are fixed. DRIVE_NO_ROOT_DIR for a drive that does not exist.
uint32_t getDriveType(std::string_view root);

}  // namespace platform
