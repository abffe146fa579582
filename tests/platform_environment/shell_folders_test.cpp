/*
 * Tests where special folders resolve in a prefix. It checks each CSIDL's default path and that
 * the path exists as a folder, the order in which the current user's registry values override that
 * default, that a missing folder is made only on request, and the Windows and system directories
 * under an older configured Windows version.
 */
#include "platform/shell_folders.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/temporary_prefix.h"

namespace {

using namespace platform;

// User Shell Folders values may hold %variables%, while Shell Folders holds plain paths. The
// override test writes the same value name in both keys.
constexpr const char* kUserShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// An ASSERT that fails here returns only from this helper, not from the calling test, which goes
// on to its next step.
void deleteValue(HKEY root, const char* keyPath, const char* name) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(root, keyPath, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, name), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(ShellFolders, AFreshMachineHasItsFoldersWhereWindowsKeepsThem) {
  testsupport::TemporaryPrefix prefix;
  const std::string profile = "C:\\users\\" + prefix.userName();
  const std::string roaming = profile + "\\AppData\\Roaming\\Microsoft\\Windows";
  struct Case {
    int csidl;
    std::string path;
  } cases[] = {
      {CSIDL_STARTUP, roaming + "\\Start Menu\\Programs\\StartUp"},
      {CSIDL_COMMON_STARTUP, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
      {CSIDL_DESKTOPDIRECTORY, profile + "\\Desktop"},
      {CSIDL_FAVORITES, profile + "\\Favorites"},
      {CSIDL_COOKIES, profile + "\\AppData\\Local\\Microsoft\\Windows\\INetCookies"},
      {CSIDL_INTERNET_CACHE, profile + "\\AppData\\Local\\Microsoft\\Windows\\INetCache"},
      {CSIDL_RECENT, roaming + "\\Recent"},
      {CSIDL_HISTORY, profile + "\\AppData\\Local\\Microsoft\\Windows\\History"},
      {CSIDL_TEMPLATES, roaming + "\\Templates"},
      {CSIDL_APPDATA, profile + "\\AppData\\Roaming"},
      {CSIDL_LOCAL_APPDATA, profile + "\\AppData\\Local"},
      {CSIDL_COMMON_APPDATA, "C:\\ProgramData"},
      {CSIDL_PERSONAL, profile + "\\Documents"},
      {CSIDL_WINDOWS, "C:\\windows"},
      {CSIDL_SYSTEM, "C:\\windows\\system32"},
      {CSIDL_PROGRAM_FILES, "C:\\Program Files"},
      {CSIDL_PROFILE, profile},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getSpecialFolderPath(c.csidl), c.path) << c.csidl;
    // Real folders of the prefix, not links out of it.
    EXPECT_EQ(getFileAttributes(c.path), FILE_ATTRIBUTE_DIRECTORY) << c.path;
  }
  EXPECT_EQ(windowsDirectory(), "C:\\windows");
  EXPECT_EQ(systemDirectory(), "C:\\windows\\system32");
  // A number with no folder behind it gives a result that tests false.
  EXPECT_FALSE(getSpecialFolderPath(0x7f));
}

TEST(ShellFolders, UserShellFoldersWinThenShellFoldersThenTheDefault) {
  testsupport::TemporaryPrefix prefix;
  const std::string profile = "C:\\users\\" + prefix.userName();
  // The value is expanded and its trailing backslash is dropped: '%USERPROFILE%\Crumbs\' becomes
  // the profile path plus '\Crumbs'.
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kUserShellFolders, "Cookies", "%USERPROFILE%\\Crumbs\\", REG_EXPAND_SZ),
            ERROR_SUCCESS);
  EXPECT_EQ(getSpecialFolderPath(CSIDL_COOKIES), profile + "\\Crumbs");

  // Each step removes the source that won the step before, so the next source shows: User Shell
  // Folders first, then Shell Folders, then the built-in default.
  deleteValue(HKEY_CURRENT_USER, kUserShellFolders, "Cookies");
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kShellFolders, "Cookies", "D:\\Cookies"), ERROR_SUCCESS);
  EXPECT_EQ(getSpecialFolderPath(CSIDL_COOKIES), "D:\\Cookies");

  deleteValue(HKEY_CURRENT_USER, kShellFolders, "Cookies");
  EXPECT_EQ(getSpecialFolderPath(CSIDL_COOKIES), profile + "\\AppData\\Local\\Microsoft\\Windows\\INetCookies");
}

TEST(ShellFolders, CreatesAMissingFolderWhenAsked) {
  testsupport::TemporaryPrefix prefix;
  const std::string profile = "C:\\users\\" + prefix.userName();
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kUserShellFolders, "Recent", "%USERPROFILE%\\New\\Recent", REG_EXPAND_SZ),
            ERROR_SUCCESS);
  EXPECT_EQ(getSpecialFolderPath(CSIDL_RECENT), profile + "\\New\\Recent");
  // Without CSIDL_FLAG_CREATE the path is returned but nothing is made. With the flag, the same
  // path comes back and the folder, together with its missing parent New, now exists.
  EXPECT_FALSE(directoryExists(profile + "\\New\\Recent"));
  EXPECT_EQ(getSpecialFolderPath(CSIDL_RECENT | CSIDL_FLAG_CREATE), profile + "\\New\\Recent");
  EXPECT_TRUE(directoryExists(profile + "\\New\\Recent"));
}

TEST(ShellFolders, OlderSystemsKeepTheirWindowsFolderInTheWindowsKey) {
  // Even with an older Windows version chosen for the prefix, both directories keep the same
  // C:\windows paths.
  testsupport::TemporaryPrefix prefix({.windows = prefixtool::WindowsVersion::Windows98});
  EXPECT_EQ(windowsDirectory(), "C:\\windows");
  EXPECT_EQ(getSpecialFolderPath(CSIDL_SYSTEM), "C:\\windows\\system32");
}

}  // namespace
