#include "platform/prefix.h"

#include <cstdlib>

namespace platform {

std::filesystem::path prefixRoot() {
  if (const char* chosen = std::getenv("WINEPREFIX"); chosen && *chosen) return chosen;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/") / ".wine";
}

}  // namespace platform
