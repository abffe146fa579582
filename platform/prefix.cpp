/*
 * Finds the prefix folder from the environment and words the message shown when it is missing;
 * prefixRoot reads WINEPREFIX and HOME again on each call.
 */
#include "platform/prefix.h"

#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

bool chosenByWineprefix() {
  const char* chosen = std::getenv("WINEPREFIX");
  // An empty WINEPREFIX counts as unset.
  return chosen && *chosen;
}

}  // namespace

std::filesystem::path prefixRoot() {
  if (chosenByWineprefix()) return std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  // An unset or empty HOME gives "/.wine".
  return std::filesystem::path(home && *home ? home : "/") / ".wine";
}

std::string missingPrefixText() {
  const std::filesystem::path prefix = prefixRoot();
  std::error_code error;
  if (std::filesystem::is_directory(prefix, error)) return {};
  // symlink_status does not follow links, so a dangling link or a plain file counts as existing
  // and is reported as "not a folder".
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(prefix, error));
  return "no machine to work on: the prefix " + prefix.string() + (exists ? " is not a folder" : " does not exist") +
         (chosenByWineprefix() ? " (named by WINEPREFIX)" : " (WINEPREFIX is not set, so ~/.wine is used)") +
         ". Choose a prefix with WINEPREFIX=/path/to/prefix, or make one with: teskarun-prefix create /path/to/prefix.";
}

}  // namespace platform
