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
  struct Case {
    const char* windows;
    fs::path host;
  } cases[] = {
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
  struct Case {
    const char* windows;
    PathFault fault;
  } cases[] = {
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
      {"C:\\dangling out.db", true},
      {"C:\\dangling in.db", false},
      {"C:\\through a link out.db", true},
      {"C:\\through the desktop.db", true},
      {"C:\\chain out.db", true},
      {"C:\\chain in.db", false},
      {"C:\\loop a", true},
      {"C:\\climbing.db", true},
      {"C:\\winding in.db", false},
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
  struct Case {
    fs::path host;
    const char* windows;
  } cases[] = {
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

// Host names holding characters Windows forbids have Windows names of their own (U+F000 + code).
TEST_F(PathsTest, HostNamesWithForbiddenCharactersMapBothWays) {
  const auto privateUse = [](unsigned code) {
    const unsigned point = 0xF000 + code;
    return std::string{'\xEF', static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (point & 0x3F))};
  };
  fs::create_directories(prefix.onDriveC("odd"));
  for (const char c : std::string("\"\\:*?<>|\n")) {
    const std::string hostName = std::string("a") + c + "b.exe";
    const fs::path host = prefix.onDriveC("odd") / hostName;
    testsupport::writeFile(host, "x");
    const std::string windows = "C:\\odd\\a" + privateUse(static_cast<unsigned char>(c)) + "b.exe";
    EXPECT_EQ(platform::toWindowsPath(host), windows) << hostName;
    EXPECT_EQ(platform::toHostPath(windows), host) << hostName;
    // Without regard to case, as every other name.
    EXPECT_EQ(platform::toHostPath(platform::asciiUppered(windows)), host) << hostName;
    // The character itself, typed in a Windows path, is refused as Windows refuses it.
    if (c != '\\')
      EXPECT_EQ(platform::resolveWindowsPath("C:\\odd\\a" + std::string(1, c) + "b.exe").fault, PathFault::Malformed);
  }
  // A new name keeps its host spelling: the private-use character becomes the character again.
  EXPECT_EQ(platform::toHostPath("C:\\odd\\new" + privateUse(':') + "name"), prefix.onDriveC("odd") / "new:name");
  // A host name that holds the private-use character itself maps behind the escape, and back.
  const fs::path literal = prefix.onDriveC("odd") / ("x" + privateUse(':'));
  testsupport::writeFile(literal, "y");
  EXPECT_EQ(platform::toWindowsPath(literal), "C:\\odd\\x" + privateUse(0) + privateUse(':'));
  EXPECT_EQ(platform::toHostPath("C:\\odd\\x" + privateUse(0) + privateUse(':')), literal);
  EXPECT_EQ(platform::resolveWindowsPath("C:\\odd\\x" + privateUse(0) + "y").fault, PathFault::Malformed);
}

// What a path opens, through the links on it: the same identity wherever it is reached from, and
// the path where it lies when a link led there.
TEST_F(PathsTest, ReachedFilesHaveOneIdentityAndTheirOwnPath) {
  fs::create_directories(prefix.onDriveC("data/deep"));
  testsupport::writeFile(prefix.onDriveC("data/deep/file.exe"), "x");
  fs::create_symlink("deep/file.exe", prefix.onDriveC("data/to file"));
  fs::create_directory_symlink("..", prefix.onDriveC("data/deep/up"));
  fs::create_hard_link(prefix.onDriveC("data/deep/file.exe"), prefix.onDriveC("data/hard.exe"));
  fs::create_symlink("loop b", prefix.onDriveC("data/loop a"));
  fs::create_symlink("loop a", prefix.onDriveC("data/loop b"));
  fs::create_symlink(outside.path(), prefix.onDriveC("data/out"));

  const auto file = platform::reachFile("C:\\data\\deep\\file.exe");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->finalPath, "");
  struct Case {
    const char* windows;
    const char* finalPath;
  } cases[] = {
      {"C:\\DATA\\to file", "C:\\data\\deep\\file.exe"},
      {"C:\\data\\deep\\up\\deep\\file.exe", "C:\\data\\deep\\file.exe"},
      {"C:\\data\\deep\\up\\to file", "C:\\data\\deep\\file.exe"},
      {"C:\\data\\hard.exe", ""},  // a hard link is a file of its own name, the same file
  };
  for (const auto& c : cases) {
    const auto reached = platform::reachFile(c.windows);
    ASSERT_TRUE(reached) << c.windows;
    EXPECT_EQ(reached->identity, file->identity) << c.windows;
    EXPECT_EQ(reached->finalPath, c.finalPath) << c.windows;
  }
  const auto folder = platform::reachFile("C:\\data\\deep\\up\\deep\\up");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->identity, platform::reachFile("C:\\data")->identity);
  EXPECT_EQ(folder->finalPath, "C:\\data");
  for (const char* nowhere : {"C:\\data\\loop a", "C:\\data\\missing", "C:\\data\\out", "C:\\data\\out\\x"})
    EXPECT_FALSE(platform::reachFile(nowhere)) << nowhere;
}

// A resolver kept for a walk answers every path as the one-off calls do, and judges each path's
// links when it is asked: only the drive's own folder is looked up once.
TEST_F(PathsTest, AResolverAnswersAsTheOneOffCallsAndSeesLinksMadeMeanwhile) {
  fs::create_directories(prefix.onDriveC("data/deep"));
  testsupport::writeFile(prefix.onDriveC("data/deep/file.exe"), "x");
  fs::create_symlink("deep/file.exe", prefix.onDriveC("data/to file"));
  fs::create_symlink("loop b", prefix.onDriveC("data/loop a"));
  fs::create_symlink("loop a", prefix.onDriveC("data/loop b"));
  const std::string host = (outside.path() / "home").string();
  const char* const paths[] = {"C:\\data\\deep\\file.exe",
                               "c:\\DATA\\to file",
                               "C:\\data\\loop a",
                               "C:\\data\\missing",
                               "C:\\users\\me\\Desktop",
                               "C:\\users\\me\\Desktop\\notes.txt",
                               "C:\\alias\\x",
                               "C:\\users\\me\\Climb\\etc",
                               "C:\\..\\x",
                               "Q:\\x",
                               "C:x",
                               "C:\\a:b",
                               host.c_str(),
                               "Z:\\"};
  platform::PathResolver resolver;
  for (int pass = 0; pass < 2; ++pass) {  // the second time from what the resolver kept
    for (const char* path : paths) {
      SCOPED_TRACE(path);
      const platform::PathResolution once = platform::resolveWindowsPath(path), kept = resolver.resolve(path);
      EXPECT_EQ(kept.fault, once.fault);
      EXPECT_EQ(kept.hostPath, once.hostPath);
      EXPECT_EQ(kept.driveRoot, once.driveRoot);
      EXPECT_EQ(kept.leafIsForeignLink, once.leafIsForeignLink);
      EXPECT_EQ(kept.throughLink, once.throughLink);
      const auto reachedOnce = platform::reachFile(path), reachedKept = resolver.reach(path);
      ASSERT_EQ(reachedKept.has_value(), reachedOnce.has_value());
      if (reachedOnce) {
        EXPECT_EQ(reachedKept->identity, reachedOnce->identity);
        EXPECT_EQ(reachedKept->finalPath, reachedOnce->finalPath);
      }
    }
  }

  // A folder swapped for a link out of the drive after the resolver first went through it: the
  // resolver refuses what lies behind it, as a fresh resolution does.
  ASSERT_TRUE(resolver.reach("C:\\data\\deep\\file.exe"));
  fs::rename(prefix.onDriveC("data/deep"), prefix.onDriveC("data/moved"));
  fs::create_directories(outside.path() / "deep");
  testsupport::writeFile(outside.path() / "deep" / "file.exe", "outside");
  fs::create_directory_symlink(outside.path() / "deep", prefix.onDriveC("data/deep"));
  EXPECT_EQ(resolver.resolve("C:\\data\\deep\\file.exe").fault, PathFault::ThroughForeignLink);
  EXPECT_FALSE(resolver.reach("C:\\data\\deep\\file.exe"));
  // And a link made inside the drive meanwhile is followed to where it lies.
  fs::create_symlink("moved/file.exe", prefix.onDriveC("data/new link"));
  const auto linked = resolver.reach("C:\\data\\new link");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->finalPath, "C:\\data\\moved\\file.exe");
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
