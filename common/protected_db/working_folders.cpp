#include "common/protected_db/working_folders.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/prefix.h"
#include "platform/shell_folders.h"

namespace common {

std::optional<std::string> TemporaryFolder() {
  // Without any machine (no prefix folder), the host's own temporary folder serves, so protected
  // files that are plain host files can still be worked on.
  if (!platform::missingPrefixText().empty()) {
    std::error_code error;
    const std::filesystem::path host = std::filesystem::temp_directory_path(error);
    if (error || !host.is_absolute()) return std::nullopt;
    return host.string();
  }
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
