#include "tunedesk/virus/scan_rules.h"

#include <algorithm>
#include <array>

namespace virus {

namespace {

constexpr std::array<std::string_view, 3> kArchiveMarkers = {".zip", ".rar", ".alz"};
constexpr std::array<std::string_view, 23> kRiskyTypeMarkers = {
    ".exe", ".com", ".dll", ".ocx", ".acm", ".vbx", ".pif", ".cpl", ".cmd", ".lnk", ".html", ".htm",
    ".doc", ".xls", ".bas", ".vbs", ".scr", ".bat", ".raw", ".js",  ".tmp", ".pdf", ".bin"};
// Appended to the Windows folder; upper-cased before use ("\$" has no letters).
constexpr std::array<std::string_view, 5> kWindowsFolderExclusions = {
    "\\$", "\\WinSxS", "\\SoftwareDistribution", "\\$NtServicePackUninstall$", "\\ServicePackFiles"};

bool ContainsAny(std::string_view text, const auto& markers) {
  return std::any_of(markers.begin(), markers.end(),
                     [&](std::string_view marker) { return text.find(marker) != std::string_view::npos; });
}

std::string WithBackslashes(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '/', '\\');
  while (result.size() > 1 && result.back() == '\\') result.pop_back();
  return result;
}

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

bool PassesTypeFilter(std::string_view fileName, std::string_view fullPath) {
  return ContainsAny(LowerAscii(fileName), kArchiveMarkers) || ContainsAny(LowerAscii(fullPath), kRiskyTypeMarkers);
}

WalkRules::WalkRules(std::string_view windowsDirectory, std::string_view installDir)
    : windowsUpper_(UpperAscii(WithBackslashes(windowsDirectory))), installLower_(LowerAscii(WithBackslashes(installDir))) {}

bool WalkRules::IsExcludedWindowsFolder(std::string_view folderPath) const {
  const std::string upper = UpperAscii(WithBackslashes(folderPath));
  if (windowsUpper_.empty() || upper.rfind(windowsUpper_, 0) != 0) return false;
  return std::any_of(kWindowsFolderExclusions.begin(), kWindowsFolderExclusions.end(), [&](std::string_view exclusion) {
    return upper.find(windowsUpper_ + UpperAscii(exclusion)) != std::string::npos;
  });
}

bool WalkRules::IsInInstallDir(std::string_view path) const {
  if (installLower_.empty()) return false;
  const std::string lower = LowerAscii(WithBackslashes(path));
  // A sibling whose name merely starts like InstallDir ("C:\Teskarun2" beside "C:\Teskarun") is
  // not inside it.
  return lower.rfind(installLower_, 0) == 0 && (lower.size() == installLower_.size() || lower[installLower_.size()] == '\\');
}

}  // namespace virus
