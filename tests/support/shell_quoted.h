#pragma once
// Quoting for the POSIX shell, for tests and benchmarks that run the suite's commands through
// std::system or popen: the text is passed as one argument, whatever it holds.
#include <string>

namespace testsupport {

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace testsupport
