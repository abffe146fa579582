/*
 * Turns a program's path into its folder through platform::folderOf.
 */
#include "common/install_dir.h"

#include "platform/windows_path.h"

namespace common {

std::string InstallDirFromProgramPath(const std::string& programPath) {
  return std::string(platform::folderOf(programPath));
}

}  // namespace common
