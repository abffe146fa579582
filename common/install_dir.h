#pragma once
// InstallDir: the folder of the suite's executables, the root of its databases and working folders.
#include <string>

namespace common {

// InstallDir from a program's own path (its first command-line argument): the file name is cut off
// and then one trailing backslash removed, so "C:\X\tunedesk.exe" gives "C:\X".
std::string InstallDirFromProgramPath(const std::string& programPath);

}  // namespace common
