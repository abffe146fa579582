/*
 * Checks how WindowsVersionCode maps the version record to a code. The record holds three things:
 * whether the NT key is present, the NT CurrentVersion value and the 9x VersionNumber value. One
 * table of cases is checked three ways: directly through WindowsVersionCodeOf, through a registry
 * written into a fresh prefix, and against prefixes created for each release.
 */
#include "common/system/windows_version.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/temporary_prefix.h"

namespace {

using common::WindowsVersionRecord;

// label names the case in failure messages; code is the expected result.
struct VersionCase {
  const char* label;
  WindowsVersionRecord record;
  int code;
};

// When the NT key is present it decides alone: NT 3.51 and 4.0 give 4, 5.0 gives 5, and anything
// newer, missing or unparsable gives 6. Without it, VersionNumber 4.00, 4.10 and 4.90 give 1, 2
// and 3, other or garbled numbers give 6, and no record at all gives -1.
const std::vector<VersionCase>& versionCases() {
  static const std::vector<VersionCase> cases = {
      {"95", {false, std::nullopt, "4.00.950"}, 1},
      {"98", {false, std::nullopt, "4.10.1998"}, 2},
      {"Me", {false, std::nullopt, "4.90.3000"}, 3},
      {"95 family, unknown release", {false, std::nullopt, "4.20.0"}, 6},
      {"95 family, garbled", {false, std::nullopt, "four"}, 6},
      {"NT 3.51", {true, "3.51", std::nullopt}, 4},
      {"NT 4", {true, "4.0", std::nullopt}, 4},
      {"2000", {true, "5.0", std::nullopt}, 5},
      {"XP", {true, "5.1", std::nullopt}, 6},
      {"7", {true, "6.1", std::nullopt}, 6},
      {"10", {true, "10.0", std::nullopt}, 6},
      {"NT key wins over a 95 number", {true, "5.0", "4.10.1998"}, 5},
      {"NT key without a version", {true, std::nullopt, std::nullopt}, 6},
      {"NT version garbled", {true, "x.y", std::nullopt}, 6},
      {"no record", {false, std::nullopt, std::nullopt}, -1},
  };
  return cases;
}

TEST(WindowsVersionCode, FromTheVersionRecord) {
  for (const VersionCase& c : versionCases()) EXPECT_EQ(common::WindowsVersionCodeOf(c.record), c.code) << c.label;
}

// The same table, written into an empty HKEY_LOCAL_MACHINE and read back.
TEST(WindowsVersionCode, FromTheRegistryOfTheMachine) {
  for (const VersionCase& c : versionCases()) {
    // A new prefix per case starts from a machine registry holding only the file header and no
    // keys.
    testsupport::TemporaryPrefix prefix;
    testsupport::writeFile(prefix.root() / "system.reg",
                           "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n");
    using namespace platform;
    const std::string nt = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    const std::string windows = "Software\\Microsoft\\Windows\\CurrentVersion";
    // The NT key is created even without a value, so "NT key without a version" sees a present
    // key.
    if (c.record.ntKeyPresent) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, nt, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
      RegCloseKey(key);
    }
    if (c.record.ntCurrentVersion)
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, nt, "CurrentVersion", *c.record.ntCurrentVersion), ERROR_SUCCESS);
    if (c.record.versionNumber)
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, windows, "VersionNumber", *c.record.versionNumber), ERROR_SUCCESS);
    // WindowsVersionCode reads the registry of the prefix that is current at that moment.
    EXPECT_EQ(common::WindowsVersionCode(), c.code) << c.label;
  }
}

// Machines made by the prefix creator for each Windows release.
TEST(WindowsVersionCode, OfCreatedMachines) {
  using prefixtool::WindowsVersion;
  // XP and 7 share code 6, as in the table above.
  const std::vector<std::pair<WindowsVersion, int>> cases = {
      {WindowsVersion::Windows95, 1},  {WindowsVersion::Windows98, 2},   {WindowsVersion::WindowsMe, 3},
      {WindowsVersion::WindowsNT4, 4}, {WindowsVersion::Windows2000, 5}, {WindowsVersion::WindowsXP, 6},
      {WindowsVersion::Windows7, 6},
  };
  for (const auto& [windows, code] : cases) {
    prefixtool::PrefixOptions options;
    options.windows = windows;
    testsupport::TemporaryPrefix prefix(options);
    EXPECT_EQ(common::WindowsVersionCode(), code) << static_cast<int>(windows);
  }
}

}  // namespace
