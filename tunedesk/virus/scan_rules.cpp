/*
 * The type filter and the walk's exclusions match substrings of Windows paths after normalising
 * them to backslashes with no trailing separator, so "C:/Windows/" and "C:\Windows" compare alike.
 */
#include "tunedesk/virus/scan_rules.h"

#include <algorithm>
#include <array>

#include "platform/windows_path.h"

namespace virus {

namespace {

constexpr std::array<std::string_view, 3> kArchiveMarkers = {".zip", ".rar", ".alz"};
constexpr std::array<std::string_view, 23> kRiskyTypeMarkers = {
    ".exe", ".com", ".dll", ".ocx", ".acm", ".vbx", ".pif", ".cpl", ".cmd", ".lnk", ".html", ".htm",
    ".doc", ".xls", ".bas", ".vbs", ".scr", ".bat", ".raw", ".js",  ".tmp", ".pdf", ".bin"};
// Appended to the Windows folder; upper-cased before use ("\$" has no letters).
constexpr std::array<std::string_view, 5> kWindowsFolderExclusions = {
    "\\$", "\\WinSxS", "\\SoftwareDistribution", "\\$NtServicePackUninstall$", "\\ServicePackFiles"};

// A marker counts anywhere in the text, not only at its end: "notes.exe.txt" holds ".exe".
bool ContainsAny(std::string_view text, const auto& markers) {
  return std::any_of(markers.begin(), markers.end(),
                     [&](std::string_view marker) { return text.find(marker) != std::string_view::npos; });
}

// "\" separators, no trailing one.
std::string WithBackslashes(std::string_view path) {
  std::string result(path);
  // Slashes become backslashes first; trailing ones then go, so "C:\" becomes "C:", while a lone
  // "\" stays.
  std::replace(result.begin(), result.end(), '/', '\\');
  while (result.size() > 1 && result.back() == '\\') result.pop_back();
  return result;
}

}  // namespace

bool PassesTypeFilter(std::string_view fileName, std::string_view fullPath) {
  // Archive markers are looked for in the name alone, risky ones in the whole path.
  return ContainsAny(platform::asciiLowered(fileName), kArchiveMarkers) ||
         ContainsAny(platform::asciiLowered(fullPath), kRiskyTypeMarkers);
}

WalkRules::WalkRules(std::string_view windowsDirectory, std::string_view installDir)
    : windows_(WithBackslashes(windowsDirectory)), installDir_(WithBackslashes(installDir)) {}

bool WalkRules::IsExcludedWindowsFolder(std::string_view folderPath) const {
  const std::string folder = WithBackslashes(folderPath);
  // With an empty Windows folder nothing is excluded. Otherwise, for "C:\windows", the folder
  // "C:\Windows\WinSxS\x86" starts with it and holds "C:\windows\WinSxS" ignoring case, so it is
  // excluded.
  if (windows_.empty() || !platform::startsWithIgnoringCase(folder, windows_)) return false;
  return std::any_of(kWindowsFolderExclusions.begin(), kWindowsFolderExclusions.end(), [&](std::string_view exclusion) {
    return platform::findIgnoringCase(folder, windows_ + std::string(exclusion)) != std::string::npos;
  });
}

// An empty install folder matches no path.
bool WalkRules::IsInInstallDir(std::string_view path) const {
  // A sibling whose name merely starts like InstallDir ("C:\Teskarun2" beside "C:\Teskarun") is
  // not inside it.
  return !installDir_.empty() && platform::isWithinFolder(WithBackslashes(path), installDir_);
}

}  // namespace virus
