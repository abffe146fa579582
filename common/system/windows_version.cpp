/*
 * Reads the machine's two version values from the registry into a record and maps that record to
 * the suite's version code; WindowsVersionCode chains the two. Whether the NT key exists picks the
 * family, and the 95-family number is then not consulted.
 */
#include "common/system/windows_version.h"

#include <charconv>

#include "platform/registry.h"
#include "platform/well_known_keys.h"

namespace common {

namespace {

constexpr const char* kNtVersionKey = platform::keys::kWindowsNtCurrentVersion;
constexpr const char* kWindowsVersionKey = platform::keys::kWindowsCurrentVersion;
constexpr int kUnmatchedRecord = 6;
constexpr int kNoRecord = -1;

struct MajorMinor {
  int major = 0;
  int minor = 0;
};

// "5.0" and "4.10.1998": the first two numbers; nullopt when they are not there.
std::optional<MajorMinor> majorMinor(const std::string& text) {
  MajorMinor version;
  const char* end = text.data() + text.size();
  auto [afterMajor, majorError] = std::from_chars(text.data(), end, version.major);
  // afterMajor is compared with end before it is read: "5" alone has no minor and gives nullopt,
  // while "4.10.1998" stops at the second dot with 4 and 10.
  if (majorError != std::errc() || afterMajor == end || *afterMajor != '.') return std::nullopt;
  auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, end, version.minor);
  if (minorError != std::errc()) return std::nullopt;
  return version;
}

}  // namespace

int WindowsVersionCodeOf(const WindowsVersionRecord& record) {
  if (record.ntKeyPresent) {
    // An NT key without a CurrentVersion value falls through to the unmatched code, 6.
    const auto version = record.ntCurrentVersion ? majorMinor(*record.ntCurrentVersion) : std::nullopt;
    if (!version) return kUnmatchedRecord;
    // Worked: "5.0" gives 5, "5.1" and "6.1" give 6, and "3.51" gives 4.
    if (version->major <= 4) return 4;
    if (version->major == 5 && version->minor == 0) return 5;
    return 6;
  }
  if (!record.versionNumber) return kNoRecord;
  const auto version = majorMinor(*record.versionNumber);
  if (!version || version->major != 4) return kUnmatchedRecord;
  switch (version->minor) {
    case 0: return 1;
    case 10: return 2;
    case 90: return 3;
    default: return kUnmatchedRecord;
  }
}

WindowsVersionRecord ReadWindowsVersionRecord() {
  WindowsVersionRecord record;
  platform::HKEY ntKey = nullptr;
  // The key is opened only to learn that it exists; the value is then read by path.
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, kNtVersionKey, platform::KEY_QUERY_VALUE, &ntKey) ==
      platform::ERROR_SUCCESS) {
    record.ntKeyPresent = true;
    platform::RegCloseKey(ntKey);
    record.ntCurrentVersion = platform::RegReadString(platform::HKEY_LOCAL_MACHINE, kNtVersionKey, "CurrentVersion");
  }
  record.versionNumber = platform::RegReadString(platform::HKEY_LOCAL_MACHINE, kWindowsVersionKey, "VersionNumber");
  return record;
}

int WindowsVersionCode() { return WindowsVersionCodeOf(ReadWindowsVersionRecord()); }

}  // namespace common
