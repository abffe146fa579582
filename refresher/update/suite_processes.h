#pragma once
// The suite's programs the updater ends before it replaces their files. Names are compared upper-cased
// and without their folder: SENTINEL.EXE and TUNEDESK.EXE exactly, the others also when their first
// 15 characters agree (the length to which older systems cut process names). The updater itself is
// not among them.
#include <string_view>

namespace update {

bool IsProgramToStop(std::string_view imagePath);

// Ends every running process of the machine that IsProgramToStop names (exit code -1, a pause of
// 100 ms after each). Returns how many ended.
int StopSuitePrograms();

}  // namespace update
