#include "platform/drives.h"

#include <sys/stat.h>

#include <array>
#include <mutex>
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

// The real folder of each drive as last resolved, per process: resolving it costs a look at every
// component of the prefix's path (a readlink each), and every path lookup starts with it. An
// answer is used again only while the drive's entry still leads to the very folder it named (the
// same device and inode, reached through whatever links the entry holds now) and that folder is
// still no link itself: a link of dosdevices changed, replaced or removed, or a folder swapped in
// its way, is resolved again. Two stats, where resolving takes a look at each component.
class DriveRoots {
 public:
  std::optional<std::filesystem::path> rootOf(char lower) {
    const std::filesystem::path entry = dosdevicesEntry(lower);
    struct stat reached {};
    if (::stat(entry.c_str(), &reached) != 0 || !S_ISDIR(reached.st_mode)) return std::nullopt;
    {
      const std::lock_guard lock(mutex_);
      const Known& known = known_[lower - 'a'];
      struct stat named {};
      if (known.entry == entry && ::lstat(known.root.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
          named.st_dev == reached.st_dev && named.st_ino == reached.st_ino && known.device == reached.st_dev &&
          known.inode == reached.st_ino)
        return known.root;
    }
    std::error_code error;
    const auto root = std::filesystem::canonical(entry, error);
    struct stat named {};
    if (error || ::stat(root.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) return std::nullopt;
    const std::lock_guard lock(mutex_);
    known_[lower - 'a'] = {entry, root, named.st_dev, named.st_ino};
    return root;
  }

 private:
  struct Known {
    std::filesystem::path entry;  // the dosdevices entry, so that another prefix starts afresh
    std::filesystem::path root;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::mutex mutex_;
  std::array<Known, 26> known_;
};

DriveRoots& driveRoots() {
  static DriveRoots roots;
  return roots;
}

}  // namespace

std::optional<std::filesystem::path> driveRoot(char letter) {
  const char lower = asciiLower(letter);
  if (lower < 'a' || lower > 'z') return std::nullopt;
  return driveRoots().rootOf(lower);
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
