/*
 * Normalises Windows paths and decides which files and folders a removal may take away. The
 * constructor stores the normalised install folder and the machine folders to keep, skipping any
 * that come back empty. MayRemoveFolder refuses drive roots and any folder that holds a kept
 * folder, then applies MayRemoveFile, which refuses everything inside the install folder.
 */
#include "tunedesk/spyware/machine_folders.h"

#include "platform/environment.h"
#include "platform/shell_folders.h"
#include "platform/windows_path.h"

namespace spyware {

// expandEnvironmentStrings leaves a variable it does not know unchanged, so an unchanged text
// means unknown. For example, an unset "%ProgramFiles%" gives "".
std::string ExpandedOrEmpty(const std::string& text) {
  const std::string expanded = platform::expandEnvironmentStrings(text);
  return expanded == text ? std::string() : expanded;
}

// The path is split at each separator. Empty and "." components are dropped, and ".." pops the
// last component. "C:\..\x" keeps "C:" because only one component is held, and gives "C:\x".
std::string NormalPath(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < path.size() && !platform::isPathSeparator(path[end])) ++end;
    const std::string component = path.substr(start, end - start);
    if (component == "..") {
      // Never above the drive: the first component is the drive itself.
      if (components.size() > 1) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    // An empty path yields one empty component and so "".
    if (end >= path.size()) break;
    start = end + 1;
  }
  std::string normal;
  for (const std::string& component : components) normal += (normal.empty() ? "" : "\\") + component;
  return normal;
}

MachineFolders::MachineFolders(const std::string& installDir) : installDir_(NormalPath(installDir)) {
  // The install folder is kept too, so a folder holding it is refused as well.
  for (const std::string& folder : {platform::windowsDirectory(), platform::systemDirectory(),
                                    ExpandedOrEmpty("%USERPROFILE%"), ExpandedOrEmpty("%ProgramFiles%"), installDir})
    if (!folder.empty()) kept_.push_back(NormalPath(folder));
}

bool MachineFolders::MayRemoveFolder(const std::string& path) const {
  const std::string normal = NormalPath(path);
  const bool driveRoot = normal.size() <= 2;  // "C:", or nothing at all
  if (driveRoot) return false;
  for (const std::string& kept : kept_)
    if (platform::isWithinFolder(kept, normal)) return false;
  // Folders that pass the kept-folder check are still refused when they lie inside the install
  // folder.
  return MayRemoveFile(normal);
}

bool MachineFolders::MayRemoveFile(const std::string& path) const {
  // Both sides are normal paths, so "C:/App/./x" and "C:\App\x" compare alike.
  return !platform::isWithinFolder(NormalPath(path), installDir_);
}

}  // namespace spyware
