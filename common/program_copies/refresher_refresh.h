#pragma once
// At every start tunedesk puts a fresh copy of the live updater into the Windows folder and starts
// that copy, so the updater can replace every file in InstallDir, its own included.
#include <string>

namespace common {

struct RefresherStart {
  std::string commandLine;  // what was started: the copy, a blank and InstallDir in double quotes
  bool started = false;     // false: the caller shows text 5073
};

// Deletes <Windows folder>\refresher.exe, copies InstallDir\refresher.exe there without overwriting
// (a copy that resists deletion stays) and starts it without waiting for it.
RefresherStart RefreshAndStartRefresher(const std::string& installDir);

}  // namespace common
