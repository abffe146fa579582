/*
 * Builds fresh machine prefixes, either through a testsupport::TemporaryPrefix or by calling
 * prefixtool::CreatePrefix on a scratch folder, and checks the result on disk and through the
 * platform registry calls. The on-disk checks cover drive links, hive headers and profile folders;
 * the registry checks cover version keys, service start values and empty Run keys. Two small
 * helpers open a key read-only and close it at once, so no registry check leaves a handle open for
 * the next. Further tests give CreatePrefix a folder that already holds a file and user names that
 * cannot become a folder, and run the built PREFIX_TOOL command to check its exit codes.
 */
#include "tools/teskarun-prefix/prefix_creator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "platform/drives.h"
#include "platform/registry.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using prefixtool::WindowsVersion;

// Reports only whether the key can be opened for reading; the handle is closed straight away, so
// repeated checks leave no key open.
bool keyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Returns ~0u (all bits set) when the key cannot be opened, so a missing key never equals the 0
// the Run-key check expects; otherwise it returns the value count that RegQueryInfoKey reports.
uint32_t valueCount(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path, KEY_READ, &key) != ERROR_SUCCESS) return ~0u;
  // Value-initialised so every field, values included, starts at zero before the query fills it.
  RegKeyInfo info{};
  RegQueryInfoKey(key, &info);
  RegCloseKey(key);
  return info.values;
}

TEST(PrefixCreator, MakesAMachineLikeAFreshWinePrefix) {
  testsupport::TemporaryPrefix prefix;
  // The links are read, not followed: c: must point relatively at ../drive_c and z: at the host
  // root, and getLogicalDriveStrings must then report exactly these two drives.
  EXPECT_EQ(fs::read_symlink(prefix.root() / "dosdevices" / "c:"), "../drive_c");
  EXPECT_EQ(fs::read_symlink(prefix.root() / "dosdevices" / "z:"), "/");
  EXPECT_EQ(getLogicalDriveStrings(), (std::vector<std::string>{"C:\\", "Z:\\"}));
  // rfind with start position 0 can only match at offset 0, so each hive must begin with the
  // header line, not merely contain it.
  for (const char* hive : {"system.reg", "user.reg", "userdef.reg"})
    EXPECT_EQ(testsupport::readFile(prefix.root() / hive).rfind("WINE REGISTRY Version 2\n", 0), 0u) << hive;
  // The profile's folders are real folders, never links to the host's home.
  for (const char* folder : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos",
                             "AppData/Roaming/Microsoft/Windows/Templates"}) {
    const fs::path path = prefix.onDriveC("users/" + prefix.userName() + "/" + folder);
    // symlink_status does not follow links, so a profile folder that is a symbolic link to a
    // directory fails is_directory here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))) << folder;
  }
  const std::string nt = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  // With no options the prefix must describe Windows 7: NT version 6.1, build 7601, product type
  // WinNT.
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, nt, "CurrentVersion"), "6.1");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, nt, "CurrentBuildNumber"), "7601");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ProductOptions", "ProductType"),
            "WinNT");
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Spooler", "Start"), 3u);
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Eventlog", "Start"), 2u);
  // Both Run keys must exist and hold no values; a missing key makes valueCount return ~0u and
  // fails as well.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    EXPECT_EQ(valueCount(root, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"), 0u);
}

TEST(PrefixCreator, WritesTheVersionKeysOfTheChosenWindows) {
  // Each case sets exactly one of ntVersion and versionNumber, and the null one decides which
  // family of keys the loop expects.
  struct Case {
    WindowsVersion version;
    const char* ntVersion;
    const char* versionNumber;
  } cases[] = {
      {WindowsVersion::Windows95, nullptr, "4.00.950"},  {WindowsVersion::Windows98, nullptr, "4.10.1998"},
      {WindowsVersion::WindowsMe, nullptr, "4.90.3000"}, {WindowsVersion::WindowsNT4, "4.0", nullptr},
      {WindowsVersion::Windows2000, "5.0", nullptr},     {WindowsVersion::WindowsXP, "5.1", nullptr},
      {WindowsVersion::Windows7, "6.1", nullptr},
  };
  for (const auto& c : cases) {
    testsupport::TemporaryPrefix prefix({.windows = c.version});
    // The Windows NT key and ProductOptions must exist for the NT-family versions only, and must
    // be absent for 95, 98 and Me.
    const bool nt = c.ntVersion != nullptr;
    EXPECT_EQ(keyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT"), nt) << static_cast<int>(c.version);
    EXPECT_EQ(keyExists(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ProductOptions"), nt);
    if (nt) {
      EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion"),
                c.ntVersion);
    } else {
      EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "VersionNumber"),
                c.versionNumber);
    }
  }
  // The short name "xp" parses, while "10" is not among the versions and yields a result that
  // tests false.
  EXPECT_EQ(prefixtool::parseWindowsVersion("xp"), WindowsVersion::WindowsXP);
  EXPECT_FALSE(prefixtool::parseWindowsVersion("10"));
}

TEST(PrefixCreator, NeverTouchesAFolderThatHoldsSomething) {
  testsupport::ScratchFolder scratch;
  testsupport::writeFile(scratch / "system.reg", "someone's machine");
  // CreatePrefix must throw before writing anything: the existing system.reg keeps its content and
  // no drive_c appears.
  EXPECT_THROW(prefixtool::CreatePrefix(scratch.path()), std::runtime_error);
  EXPECT_EQ(testsupport::readFile(scratch / "system.reg"), "someone's machine");
  EXPECT_FALSE(fs::exists(scratch / "drive_c"));
  EXPECT_FALSE(fs::exists(scratch / "drive_c"));
}

// A user name becomes a profile folder: names Windows refuses for a folder make no machine.
TEST(PrefixCreator, RefusesUserNamesWindowsRefuses) {
  testsupport::ScratchFolder scratch;
  // Each name must throw and leave no target folder behind: traversal, a colon, control
  // characters, characters Windows forbids, reserved device names in any case and with an
  // extension, a trailing dot or blank, and ".".
  for (const std::string name : {"../escape", "a:b", "tab\tbed", "new\nline", "star*", "quote\"", "pipe|", "CON",
                                 "nul.profile", "com3", "dot.", "blank ", "."}) {
    EXPECT_THROW(prefixtool::CreatePrefix(scratch / "fresh", {.userName = name}), std::runtime_error) << name;
    EXPECT_FALSE(fs::exists(scratch / "fresh")) << name;
  }
  // Names Windows takes are taken as they are.
  prefixtool::CreatePrefix(scratch / "fresh", {.userName = "\xEA\xB9\x80 o'neil"});
  // A name with non-ASCII bytes and an apostrophe is accepted and used byte for byte as the
  // profile folder name.
  EXPECT_TRUE(fs::is_directory(scratch / "fresh" / "drive_c" / "users" / "\xEA\xB9\x80 o'neil"));
}

TEST(PrefixCreator, TheCommandCreatesAndRejectsBadArguments) {
  testsupport::ScratchFolder scratch;
  auto run = [](const std::string& arguments) {
    // std::system runs the command through the shell, and stderr is dropped so only the status
    // counts; a run ended by a signal maps to -1.
    const int status = std::system((std::string(PREFIX_TOOL) + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string dir = (scratch / "machine").string();
  // Exit codes: 0 on success, 1 when the target folder already holds something, 2 for usage errors
  // (unknown Windows version, no folder, unknown subcommand).
  EXPECT_EQ(run("create '" + dir + "' --windows 98 --user alice"), 0);
  EXPECT_TRUE(fs::is_directory(scratch / "machine" / "drive_c" / "users" / "alice" / "Desktop"));
  EXPECT_EQ(run("create '" + dir + "'"), 1);  // not empty any more
  EXPECT_EQ(run("create '" + (scratch / "other").string() + "' --windows 10"), 2);
  EXPECT_EQ(run("create"), 2);
  EXPECT_EQ(run("remove '" + dir + "'"), 2);
  // The create refused for --windows 10 must not have made its folder.
  EXPECT_FALSE(fs::exists(scratch / "other"));
}

}  // namespace
