/*
 * Builds the settings the filter driver's service is registered with, a bit mask of the fixed and
 * removable drives, and the list of file paths found in one collect's record bytes; the three
 * functions share no state.
 */
#include "sentinel/filter_records.h"

#include <algorithm>

#include "platform/drives.h"

namespace sentinel {

namespace {
constexpr size_t kRecordAlignment = 4;
constexpr int kDriveLetters = 26;
}  // namespace

platform::ServiceConfig FilterServiceConfig(const std::string& installDir) {
  platform::ServiceConfig config;
  config.serviceType = platform::SERVICE_KERNEL_DRIVER;
  config.startType = platform::SERVICE_DEMAND_START;
  config.errorControl = platform::SERVICE_ERROR_NORMAL;
  const bool endsInSeparator = !installDir.empty() && installDir.back() == '\\';
  // A backslash is added only when missing, so "C:\App" and "C:\App\" both give
  // "C:\App\eFilter.sys".
  config.binaryPath = installDir + (endsInSeparator ? "" : "\\") + "eFilter.sys";
  config.displayName = kFilterDisplayName;
  return config;
}

uint32_t WatchedDriveMask() {
  uint32_t mask = 0;
  for (int letter = 0; letter < kDriveLetters; ++letter) {
    const std::string root{static_cast<char>('A' + letter), ':', '\\'};
    const uint32_t type = platform::getDriveType(root);
    if (type == platform::DRIVE_FIXED || type == platform::DRIVE_REMOVABLE) mask |= 1u << letter;
  }
  return mask;
}

std::vector<std::string> FilePathsOfRecords(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> paths;
  for (size_t at = 0; at < bytes.size();) {
    const auto end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), uint8_t{0});
    const std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at), end);
    const size_t firstTab = text.find('\t');
    if (firstTab != std::string::npos) {
      const size_t secondTab = text.find('\t', firstTab + 1);
      paths.push_back(
          text.substr(firstTab + 1, secondTab == std::string::npos ? std::string::npos : secondTab - firstTab - 1));
    }
    // A record with no zero byte is the last one.
    if (end == bytes.end()) break;
    const size_t recordLength = text.size() + 1;
    // The step counts the zero byte and rounds up to a multiple of 4: a 5-character text takes 6
    // bytes and moves 8.
    at += (recordLength + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
  }
  return paths;
}

}  // namespace sentinel
