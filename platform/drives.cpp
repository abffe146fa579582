#include "platform/drives.h"

#include <set>
#include <system_error>

#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/well_known_keys.h"
#include "platform/windows_path.h"

namespace platform {

namespace {

std::filesystem::path dosdevicesEntry(char letter) {
  const char lower = asciiLower(letter);
  return prefixRoot() / "dosdevices" / std::string{lower, ':'};
}

}  // namespace

std::optional<std::filesystem::path> driveRoot(char letter) {
  const char lower = asciiLower(letter);
  if (lower < 'a' || lower > 'z') return std::nullopt;
  std::error_code error;
  const auto root = std::filesystem::canonical(dosdevicesEntry(lower), error);
  if (error || !std::filesystem::is_directory(root, error)) return std::nullopt;
  return root;
}

std::vector<Drive> listDrives() {
  // One read of dosdevices tells which letters have an entry: only those are followed to their
  // folders (a path resolved component by component costs a look at each). Unreadable, every
  // letter is tried.
  std::set<char> entered;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(prefixRoot() / "dosdevices", error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 2 && name[1] == ':') entered.insert(name[0]);
  }
  std::vector<Drive> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!error && !entered.count(asciiLower(letter))) continue;
    if (auto root = driveRoot(letter)) drives.push_back({letter, *root});
  }
  return drives;
}

uint32_t getLogicalDrives() {
  uint32_t mask = 0;
  for (const Drive& drive : listDrives()) mask |= 1u << (drive.letter - 'A');
  return mask;
}

std::vector<std::string> getLogicalDriveStrings() {
  std::vector<std::string> roots;
  for (const Drive& drive : listDrives()) roots.push_back(std::string{drive.letter, ':', '\\'});
  return roots;
}

uint32_t getDriveType(std::string_view root) {
  const bool wellFormed = !root.empty() && (root.size() == 1 || root[1] == ':') &&
                          (root.size() <= 2 || (root.size() == 3 && (root[2] == '\\' || root[2] == '/')));
  if (!wellFormed) return DRIVE_NO_ROOT_DIR;
  const char letter = asciiLower(root[0]);
  const auto folder = driveRoot(letter);
  if (!folder) return DRIVE_NO_ROOT_DIR;
  const std::string name{letter, ':'};
  if (auto configured = RegReadString(HKEY_LOCAL_MACHINE, keys::kWineDrives, name)) {
    static constexpr std::pair<const char*, uint32_t> kTypes[] = {{"hd", DRIVE_FIXED},
                                                                  {"network", DRIVE_REMOTE},
                                                                  {"floppy", DRIVE_REMOVABLE},
                                                                  {"cdrom", DRIVE_CDROM},
                                                                  {"ramdisk", DRIVE_RAMDISK}};
    for (const auto& [text, type] : kTypes)
      if (equalsIgnoringCase(*configured, text)) return type;
  }
  if (letter == 'a' || letter == 'b') return DRIVE_REMOVABLE;
  std::error_code error;
  const auto prefix = std::filesystem::weakly_canonical(prefixRoot(), error);
  return !error && isWithin(*folder, prefix) ? DRIVE_FIXED : DRIVE_REMOTE;
}

}  // namespace platform
