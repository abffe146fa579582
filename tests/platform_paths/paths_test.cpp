#include "platform/paths.h"

#include <gtest/gtest.h>

#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using platform::PathFault;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(prefix.onDriveC("users/me/Favorites"));
    fs::create_directories(prefix.onDriveC("Program Files/Suite"));
    fs::create_directories(outside.path() / "home");
    // Wine links the profile's Desktop to the Linux home: a link that leaves the drive.
    fs::create_directory_symlink(outside.path() / "home", prefix.onDriveC("users/me/Desktop"));
    fs::create_directory_symlink("../../..", prefix.onDriveC("users/me/Climb"));
    fs::create_directory_symlink("windows", prefix.onDriveC("alias"));
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder outside;
};

TEST_F(PathsTest, MapsWindowsPathsWithoutRegardToCaseOrSeparator) {
  const fs::path temp = prefix.onDriveC("windows/temp");
  struct Case { const char* windows; fs::path host; } cases[] = {
      {"C:\\windows\\temp", temp},
      {"c:/WINDOWS/Temp", temp},
      {"C:\\windows\\.\\system32\\..\\temp\\", temp},
      {"\\\\?\\C:\\windows\\temp", temp},
      {"\\??\\C:\\windows\\temp", temp},
      {"C:\\Windows\\TEMP\\New File.txt", temp / "New File.txt"},
      {"C:\\windows\\Missing\\Deeper\\a.gdb", prefix.onDriveC("windows/Missing/Deeper/a.gdb")},
      {"C:\\PROGRAM FILES\\suite", prefix.onDriveC("Program Files/Suite")},
      {"C:\\", prefix.driveC()},
      {"C:", prefix.driveC()},
      {"/usr/bin", "/usr/bin"},
      {"Z:\\usr\\bin", "/usr/bin"},
      {"C:\\alias\\temp", prefix.onDriveC("alias/temp")},
  };
  for (const auto& c : cases) {
    const auto host = platform::toHostPath(c.windows);
    ASSERT_TRUE(host) << c.windows;
    EXPECT_EQ(fs::weakly_canonical(*host), fs::weakly_canonical(c.host)) << c.windows;
    EXPECT_EQ(host->lexically_normal(), c.host.lexically_normal()) << c.windows;
  }
}

TEST_F(PathsTest, RefusesPathsThatDoNotNameSomethingOnADrive) {
  struct Case { const char* windows; PathFault fault; } cases[] = {
      {"C:\\..\\secret", PathFault::EscapesDrive},
      {"C:\\windows\\..\\..\\..\\etc\\passwd", PathFault::EscapesDrive},
      {"/..", PathFault::EscapesDrive},
      {"Q:\\anything", PathFault::NoSuchDrive},
      {"windows\\temp", PathFault::Malformed},
      {"\\windows\\temp", PathFault::Malformed},
      {"\\\\server\\share\\x", PathFault::Malformed},
      {"C:windows", PathFault::Malformed},
      {"", PathFault::Malformed},
      {"C:\\windows\\*.gdb", PathFault::Malformed},
      {"1:\\x", PathFault::Malformed},
      {"C:\\users\\me\\Desktop\\notes.txt", PathFault::ThroughForeignLink},
      {"C:\\USERS\\ME\\desktop\\sub\\..\\notes.txt", PathFault::ThroughForeignLink},
      {"C:\\users\\me\\Climb\\etc", PathFault::ThroughForeignLink},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::resolveWindowsPath(c.windows).fault, c.fault) << c.windows;
    EXPECT_FALSE(platform::toHostPath(c.windows)) << c.windows;
  }
}

TEST_F(PathsTest, ALinkLeavingItsDriveMapsToItselfButMarked) {
  const auto link = platform::resolveWindowsPath("C:\\users\\me\\desktop");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link.leafIsForeignLink);
  EXPECT_EQ(link.hostPath, prefix.onDriveC("users/me/Desktop"));
  // Leaving the link with ".." never enters it.
  EXPECT_TRUE(platform::toHostPath("C:\\users\\me\\Desktop\\..\\Favorites"));
  EXPECT_FALSE(platform::resolveWindowsPath("C:\\alias").leafIsForeignLink);
}

TEST_F(PathsTest, WritesHostPathsThroughTheDriveThatHoldsThem) {
  fs::create_directories(prefix.root() / "drive_d" / "data");
  fs::create_directory_symlink("../drive_d", prefix.root() / "dosdevices" / "d:");
  struct Case { fs::path host; const char* windows; } cases[] = {
      {prefix.onDriveC("windows/temp"), "C:\\windows\\temp"},
      {prefix.onDriveC("windows/temp/"), "C:\\windows\\temp"},
      {prefix.driveC(), "C:\\"},
      {prefix.root() / "drive_d" / "data" / "x.db", "D:\\data\\x.db"},
      {prefix.root() / "dosdevices" / "c:" / "windows", "C:\\windows"},
      {prefix.onDriveC("users/me/Desktop"), "C:\\users\\me\\Desktop"},
      {"/usr/bin", "Z:\\usr\\bin"},
      {"/", "Z:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::toWindowsPath(c.host), c.windows) << c.host;
}

TEST_F(PathsTest, InstallDirIsTheExecutablesFolder) {
  const std::string dir = platform::installDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '\\');
  const auto host = platform::toHostPath(dir);
  ASSERT_TRUE(host);
  EXPECT_EQ(fs::canonical(*host), fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
