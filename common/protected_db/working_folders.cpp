#include "common/protected_db/working_folders.h"

#include "platform/files.h"
#include "platform/shell_folders.h"

namespace common {

std::optional<std::string> TemporaryFolder() {
  std::string folder = platform::getTempPath();
  if (folder.empty()) return std::nullopt;
  return folder;
}

std::optional<std::string> InternetCacheFolder() {
  return platform::getSpecialFolderPath(platform::CSIDL_INTERNET_CACHE, true);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  const char separator = !folder.empty() && folder.front() == '/' ? '/' : '\\';
  return folder + separator + name;
}

}  // namespace common
