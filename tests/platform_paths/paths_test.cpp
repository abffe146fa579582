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

// Links are judged by where their text points, whether or not anything is there yet: a write to a
// dangling link would create the file at its target. toHostPath answers only what the platform's
// own file calls would touch.
TEST_F(PathsTest, LinksAreJudgedByTheirTargetTextAndToHostPathRefusesForeignOnes) {
  const fs::path c = prefix.driveC();
  fs::create_symlink(outside.path() / "not yet" / "dl.db", c / "dangling out.db");
  fs::create_symlink("new.db", c / "dangling in.db");
  fs::create_symlink(outside.path() / "home", c / "via");
  fs::create_symlink("via/x.db", c / "through a link out.db");
  fs::create_symlink("users/me/Desktop/x.db", c / "through the desktop.db");
  fs::create_symlink("dangling out.db", c / "chain out.db");
  fs::create_symlink("dangling in.db", c / "chain in.db");
  fs::create_symlink("loop b", c / "loop a");
  fs::create_symlink("loop a", c / "loop b");
  fs::create_symlink("missing/../../../../../../../../etc/passwd", c / "climbing.db");
  fs::create_symlink("windows/../windows/temp/x.db", c / "winding in.db");
  struct Case {
    const char* windows;
    bool foreign;
  } cases[] = {
      {"C:\\dangling out.db", true},   {"C:\\dangling in.db", false},     {"C:\\through a link out.db", true},
      {"C:\\through the desktop.db", true}, {"C:\\chain out.db", true},  {"C:\\chain in.db", false},
      {"C:\\loop a", true},            {"C:\\climbing.db", true},         {"C:\\winding in.db", false},
      {"C:\\users\\me\\Desktop", true},
  };
  for (const Case& k : cases) {
    const platform::PathResolution resolution = platform::resolveWindowsPath(k.windows);
    ASSERT_TRUE(resolution) << k.windows;
    EXPECT_EQ(resolution.leafIsForeignLink, k.foreign) << k.windows;
    EXPECT_EQ(platform::toHostPath(k.windows).has_value(), !k.foreign) << k.windows;
  }
  EXPECT_EQ(platform::followLinksByText(c / "chain out.db"), outside.path() / "not yet" / "dl.db");
  EXPECT_EQ(platform::followLinksByText(c / "chain in.db"), c / "new.db");
  EXPECT_FALSE(platform::followLinksByText(c / "loop a"));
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
