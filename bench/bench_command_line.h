#pragma once
// The command line of a benchmark, on the tools' common::CommandLine: a wrong one raises
// std::invalid_argument with the benchmark's usage text, which its main prints after its name.
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/command_line/command_line.h"

namespace bench {

inline void ReadOptions(common::CommandLine& line, int argc, char** argv, const char* usage) {
  try {
    line.Read(argc, argv);
  } catch (const common::UsageError&) {
    throw std::invalid_argument(usage);
  }
}

// The number given with an option, read as atoi reads it (0 for a word that is no number).
inline std::optional<int> Number(const common::CommandLine& line, const std::string& name) {
  const std::optional<std::string> value = line.Value(name);
  if (!value) return std::nullopt;
  return std::atoi(value->c_str());
}

}  // namespace bench
