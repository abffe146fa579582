#pragma once
// The suite's programs the updater ends before it replaces their files. Names are compared upper-cased
// and without their folder: SENTINEL.EXE and TUNEDESK.EXE exactly, the others also when their first
// 15 characters agree (the length to which older systems cut process names). The updater itself is
// not among them.
#include <string>
#include <string_view>

namespace update {

bool IsProgramToStop(std::string_view imagePath);

// Ends every running program of the installation that IsProgramToStop names (exit code -1, a pause
// of 100 ms after each): the processes that run from InstallDir, wherever it lies and wherever the
// updater runs from; a program of the same name elsewhere is none of the suite's. Returns how many
// ended.
int StopSuitePrograms(const std::string& installDir);

}  // namespace update
