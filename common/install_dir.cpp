#include "common/install_dir.h"

namespace common {

std::string InstallDirFromProgramPath(const std::string& programPath) {
  const auto lastSeparator = programPath.find_last_of("\\/");
  if (lastSeparator == std::string::npos) return {};
  return programPath.substr(0, lastSeparator);
}

}  // namespace common
