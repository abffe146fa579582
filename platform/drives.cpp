#include "platform/drives.h"

#include <system_error>

#include "platform/prefix.h"

namespace platform {

namespace {

std::filesystem::path dosdevicesEntry(char letter) {
  const char lower = static_cast<char>(letter | 0x20);
  return prefixRoot() / "dosdevices" / std::string{lower, ':'};
}

}  // namespace

std::optional<std::filesystem::path> driveRoot(char letter) {
  const char lower = static_cast<char>(letter | 0x20);
  if (lower < 'a' || lower > 'z') return std::nullopt;
  std::error_code error;
  const auto root = std::filesystem::canonical(dosdevicesEntry(lower), error);
  if (error || !std::filesystem::is_directory(root, error)) return std::nullopt;
  return root;
}

std::vector<Drive> listDrives() {
  std::vector<Drive> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (auto root = driveRoot(letter)) drives.push_back({letter, *root});
  }
  return drives;
}

}  // namespace platform
