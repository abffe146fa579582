#include "common/protected_db/working_folders.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "platform/paths.h"

namespace common {

namespace fs = std::filesystem;

std::optional<std::string> TemporaryFolder() {
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  if (error || !fs::is_directory(folder, error)) return std::nullopt;
  return folder.string();
}

std::optional<std::string> InternetCacheFolder() { return TemporaryFolder(); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  const char separator = !folder.empty() && folder.front() == '/' ? '/' : '\\';
  return folder + separator + name;
}

std::optional<std::string> MakeUniqueFileIn(const fs::path& hostFolder, const std::string& prefix) {
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch()).count();
  constexpr unsigned kNumbers = 0x10000;
  unsigned number = static_cast<unsigned>(ticks) % kNumbers;
  for (unsigned attempt = 0; attempt < kNumbers; ++attempt, number = (number + 1) % kNumbers) {
    if (number == 0) continue;  // the service never hands out 0
    char name[16];
    std::snprintf(name, sizeof name, "%X.tmp", number);
    const std::string fileName = prefix + name;
    // "x": create a new file only, so two callers never share one name.
    if (std::FILE* created = std::fopen((hostFolder / fileName).c_str(), "wbx")) {
      std::fclose(created);
      return fileName;
    }
    std::error_code error;
    if (!fs::exists(hostFolder / fileName, error)) return std::nullopt;  // not a name clash: give up
  }
  return std::nullopt;
}

std::optional<std::string> MakeUniqueFile(const std::string& folder, const std::string& prefix) {
  const std::optional<fs::path> hostFolder = platform::toHostPath(folder);
  if (!hostFolder) return std::nullopt;
  const std::optional<std::string> fileName = MakeUniqueFileIn(*hostFolder, prefix);
  if (!fileName) return std::nullopt;
  return JoinPath(folder, *fileName);
}

}  // namespace common
