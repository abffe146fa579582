#pragma once
// The rules of the folder walk: which folders are never entered and which files the type filter
// lets through. Paths are Windows paths; case is compared in ASCII, as the suite does everywhere.
#include <string>
#include <string_view>

namespace virus {

// Option word of the scan window.
constexpr unsigned kOptionTypeFilter = 0x0001;     // only archives and risky types
constexpr unsigned kOptionSkipUnchanged = 0x0010;  // skip files whose cache record matches
constexpr unsigned kOptionTreeMode = 0x0100;       // every tree item counts as chosen; history type 1
constexpr unsigned kOptionDriveMode = 0x1000;      // the roots of the local drives, no sub-folders

// The type filter: a file whose lower-cased name holds an archive marker (".zip", ".rar", ".alz")
// passes; any other passes when its lower-cased full path holds a risky-type marker anywhere
// (".exe", ".com", ... ".bin"), a folder name included.
bool PassesTypeFilter(std::string_view fileName, std::string_view fullPath);

class WalkRules {
 public:
  // windowsDirectory as GetWindowsDirectory gives it ("C:\windows"); installDir with or without a
  // trailing backslash.
  WalkRules(std::string_view windowsDirectory, std::string_view installDir);

  // A folder below the Windows folder that holds its component store, update downloads or
  // uninstall backups ("\$...", "\WinSxS", "\SoftwareDistribution", "\$NtServicePackUninstall$",
  // "\ServicePackFiles").
  bool IsExcludedWindowsFolder(std::string_view folderPath) const;
  // InstallDir itself or anything below it: never entered, its files never scanned.
  bool IsInInstallDir(std::string_view path) const;

 private:
  std::string windows_;     // "\" separators, no trailing one
  std::string installDir_;  // the same
};

}  // namespace virus
