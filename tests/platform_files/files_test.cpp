/*
 * Tests the file layer that maps Windows paths such as C:\data\x onto host files inside a prefix.
 * It covers wildcard matching, listing, attributes kept in write bits and the user.DOSATTRIB
 * extended attribute, copy, move, delete, opening with Windows dispositions and sharing, temporary
 * names and deletion at restart. Results are checked both through the platform calls and directly
 * on the host files, and failures through lastError(), read right after the call that set it.
 * Faults armed with faults::failNext make the next matching operation fail, showing that a
 * replacement or copy leaves the old file and no temporary beside it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/registry.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using testsupport::readFile;
using testsupport::writeFile;

// Every FilesTest starts with C:\data\sub on the prefix's drive and a symlink, C:\data\Desktop,
// that leads to a folder outside the prefix holding exactly one file. Tests use it to check that
// nothing reaches through the link.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(prefix.onDriveC("data/sub"));
    fs::create_directories(home.path() / "notes");
    writeFile(home.path() / "notes" / "keep.txt", "the user's own file");
    // As Wine links the profile's Desktop to the Linux home.
    fs::create_directory_symlink(home.path() / "notes", prefix.onDriveC("data/Desktop"));
  }
  // Without this, a fault that was armed but never used would fail an operation in the next test.
  void TearDown() override { faults::clearFaults(); }

  // The names are kept in the order findFiles gave them, so a listing, order included, can be
  // checked in one expectation.
  std::vector<std::string> namesOf(const std::vector<FindData>& found) {
    std::vector<std::string> names;
    for (const auto& data : found) names.push_back(data.name);
    return names;
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder home;  // stands for the Linux home outside the prefix
};

TEST(Wildcards, MatchAsWindowsDoes) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"a.gdb", "*.gdb", true},     {"A.GDB", "*.gdb", true},   {"a.gdbx", "*.gdb", false},
      {"noext", "*.*", true},       {"noext", "*", true},       {"x.pf", "*.pf", true},
      {"ab.txt", "?b.txt", true},   {"b.txt", "?b.txt", false}, {"noext", "noext.*", true},
      {"noext", "*.", true},        {"a.b", "*.", false},       {"data.bak", "DATA.BAK", true},
      {"한글.log", "??.log", true}, {"a.b.c", "*.c", true},     {"abc", "a*c*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(matchesWildcard(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

TEST_F(FilesTest, FindsEntriesByPatternWithTheirData) {
  writeFile(prefix.onDriveC("data/a.gdb"), "12345");
  writeFile(prefix.onDriveC("data/B.GDB"), "1");
  writeFile(prefix.onDriveC("data/c.txt"), "");
  // Drive and folder names match without case ('C:\DATA' finds data), and the next listing shows
  // that slashes are accepted as separators too.
  const auto gdb = findFiles("C:\\DATA\\*.gdb");
  EXPECT_EQ(lastError(), ERROR_SUCCESS);
  // These exact comparisons rely on entries coming back in case-insensitive name order: B.GDB
  // after a.gdb, and Desktop before sub.
  EXPECT_EQ(namesOf(gdb), (std::vector<std::string>{"a.gdb", "B.GDB"}));
  EXPECT_EQ(gdb[0].size, 5u);
  EXPECT_EQ(gdb[0].attributes, FILE_ATTRIBUTE_ARCHIVE);

  const auto all = findFiles("c:/data/*.*");
  EXPECT_EQ(namesOf(all), (std::vector<std::string>{"a.gdb", "B.GDB", "c.txt", "Desktop", "sub"}));
  const auto sub = std::find_if(all.begin(), all.end(), [](auto& d) { return d.name == "sub"; });
  EXPECT_EQ(sub->attributes, FILE_ATTRIBUTE_DIRECTORY);
  // The link into the home lists like a junction and is never followed for its data.
  const auto link = std::find_if(all.begin(), all.end(), [](auto& d) { return d.name == "Desktop"; });
  EXPECT_EQ(link->attributes, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(link->size, 0u);

  // An empty match in an existing folder fails with FILE_NOT_FOUND, while a missing folder fails
  // with PATH_NOT_FOUND.
  EXPECT_TRUE(findFiles("C:\\data\\*.pf").empty());
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(findFiles("C:\\missing\\*.*").empty());
  EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
}

// A host file whose name holds characters Windows forbids is listed under its Windows name (the
// private-use character U+F000 + code) and reached, changed and removed through that name.
TEST_F(FilesTest, HostNamesWithForbiddenCharactersAreListedAndReachable) {
  // Builds the three-byte UTF-8 form of U+F000 + code. The lead byte is always 0xEF because every
  // such point lies in U+F000..U+F0FF. For ':' (0x3A) the point is 0xF03A, whose bits 6..11 are 0
  // and whose low six bits are 0x3A, giving EF 80 BA.
  const auto privateUse = [](unsigned code) {
    const unsigned point = 0xF000 + code;
    return std::string{'\xEF', static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (point & 0x3F))};
  };
  fs::create_directories(prefix.onDriveC("odd"));
  std::vector<std::string> expected;
  // Creates one host file per forbidden character, newline included, each named a<c>b, and records
  // the name it should be listed under.
  for (const char c : std::string("\"\\:*?<>|\n")) {
    writeFile(prefix.onDriveC("odd") / (std::string("a") + c + "b"), std::string("bytes of ") + c);
    expected.push_back("a" + privateUse(static_cast<unsigned char>(c)) + "b");
  }
  // Both lists are sorted, so this check does not depend on the listing's order.
  std::sort(expected.begin(), expected.end());
  auto listed = namesOf(findFiles("C:\\odd\\*.*"));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
  // In a pattern, the private-use character matches itself literally, which selects only a:b.
  EXPECT_EQ(namesOf(findFiles("C:\\odd\\a" + privateUse(':') + "*")),
            std::vector<std::string>{"a" + privateUse(':') + "b"});

  const std::string colon = "C:\\odd\\a" + privateUse(':') + "b";
  // Read, write, move, copy and delete all go through the private-use name, and each one is
  // checked on the host file that carries the real character.
  EXPECT_EQ(readWholeFile(colon), "bytes of :");
  EXPECT_TRUE(writeWholeFile(colon, "new bytes"));
  EXPECT_EQ(readFile(prefix.onDriveC("odd/a:b")), "new bytes");
  const std::string moved = "C:\\odd\\moved" + privateUse('?');
  EXPECT_TRUE(moveFile(colon, moved));
  EXPECT_EQ(readFile(prefix.onDriveC("odd/moved?")), "new bytes");
  EXPECT_TRUE(copyFile(moved, "C:\\odd\\copy" + privateUse('|'), true));
  EXPECT_EQ(readFile(prefix.onDriveC("odd/copy|")), "new bytes");
  EXPECT_TRUE(deleteFile(moved));
  EXPECT_FALSE(fs::exists(prefix.onDriveC("odd/moved?")));
  // The forbidden character itself, typed in a Windows path, is refused as Windows refuses it.
  EXPECT_FALSE(readWholeFile("C:\\odd\\a:b"));
  EXPECT_EQ(lastError(), ERROR_INVALID_NAME);
  // The refusal comes before anything is created, so no host file named c*d appears.
  EXPECT_FALSE(writeWholeFile("C:\\odd\\c*d", "x"));
  EXPECT_FALSE(fs::exists(prefix.onDriveC("odd/c*d")));
}

TEST_F(FilesTest, RefusesEverythingInsideALinkThatLeavesTheDrive) {
  const fs::path outside = home.path() / "notes";
  // A listing inside the link is refused with ACCESS_DENIED instead of showing what the outside
  // folder holds.
  EXPECT_TRUE(findFiles("C:\\data\\Desktop\\*.*").empty());
  EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
  // Each attempt runs while the array is initialized, in the order listed, and only its result is
  // kept for the loop below. The last four attempts act on the link itself, so the link can be
  // neither removed, moved nor given new attributes.
  struct Attempt {
    const char* what;
    bool done;
  } attempts[] = {
      {"delete", deleteFile("C:\\data\\Desktop\\keep.txt")},
      {"write", writeWholeFile("C:\\data\\Desktop\\new.txt", "x")},
      {"copy into", copyFile("C:\\windows\\win.ini", "C:\\data\\Desktop\\win.ini", false)},
      {"create folder", createDirectory("C:\\data\\Desktop\\made")},
      {"open", File::open("C:\\data\\Desktop\\keep.txt", File::Read, File::Disposition::OpenExisting).has_value()},
      {"remove link", removeDirectory("C:\\data\\Desktop")},
      {"delete link", deleteFile("C:\\data\\Desktop")},
      {"move link", moveFile("C:\\data\\Desktop", "C:\\data\\Moved")},
      {"attributes", setFileAttributes("C:\\data\\Desktop", FILE_ATTRIBUTE_HIDDEN)},
  };
  for (const auto& attempt : attempts) {
    EXPECT_FALSE(attempt.done) << attempt.what;
  }
  // The outside folder is unchanged: the file keeps its text and the folder still holds one entry,
  // so neither the write, the copy nor the folder creation got through.
  EXPECT_EQ(readFile(outside / "keep.txt"), "the user's own file");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_symlink(prefix.onDriveC("data/Desktop")));
  // Reading the link's own attributes is still allowed, and the name matches without case.
  EXPECT_EQ(getFileAttributes("C:\\data\\desktop"), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(directoryExists("C:\\data\\Desktop"));
}

TEST_F(FilesTest, PathsThatEscapeOrLackADriveFailCleanly) {
  // Counts the entries of the folder that holds the prefix, so a file created by escaping with
  // '..' would show as a changed count.
  const fs::path before = prefix.root().parent_path();
  const auto entriesBefore = std::distance(fs::directory_iterator(before), fs::directory_iterator());
  // A '..' that climbs above the drive root fails as PATH_NOT_FOUND instead of resolving outside
  // the drive.
  EXPECT_FALSE(writeWholeFile("C:\\..\\escaped.txt", "x"));
  EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(createDirectory("C:\\data\\..\\..\\escaped"));
  EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
  // A drive letter with no mapping fails as PATH_NOT_FOUND, and a path with no drive at all fails
  // as INVALID_NAME.
  EXPECT_FALSE(copyFile("C:\\windows\\win.ini", "Q:\\win.ini", false));
  EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(getFileAttributes("relative\\path"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(lastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(std::distance(fs::directory_iterator(before), fs::directory_iterator()), entriesBefore);
  EXPECT_FALSE(fs::exists(prefix.root() / "escaped.txt"));
}

TEST_F(FilesTest, AttributesComeFromWriteBitsAndTheDosAttributeXattr) {
  writeFile(prefix.onDriveC("data/f.txt"), "x");
  const fs::path host = prefix.onDriveC("data/f.txt");
  // A fresh writable file reports ARCHIVE alone and a folder reports DIRECTORY. A missing name
  // gives INVALID_FILE_ATTRIBUTES with FILE_NOT_FOUND, and a missing parent folder gives it with
  // PATH_NOT_FOUND.
  EXPECT_EQ(getFileAttributes("C:\\data\\f.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(getFileAttributes("C:\\data\\sub"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(getFileAttributes("C:\\data\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(getFileAttributes("C:\\nothere\\none.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);

  ASSERT_TRUE(
      setFileAttributes("C:\\data\\f.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  // READONLY is kept as the absence of every write bit, for owner, group and others alike.
  EXPECT_EQ(fs::status(host).permissions() & fs::perms::all &
                (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  // The buffer is zeroed because getxattr adds no terminator, and this lets EXPECT_STREQ read the
  // short text.
  char text[16] = {};
  ASSERT_GT(getxattr(host.c_str(), "user.DOSATTRIB", text, sizeof text), 0);
  // 0x6 is HIDDEN (0x2) | SYSTEM (0x4). READONLY (0x1) lives in the mode bits, not in the stored
  // text.
  EXPECT_STREQ(text, "0x6");
  EXPECT_EQ(getFileAttributes("C:\\data\\f.txt"),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  // Setting NORMAL gives the owner write permission back.
  ASSERT_TRUE(setFileAttributes("C:\\data\\f.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(getFileAttributes("C:\\data\\f.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(fs::status(host).permissions() & fs::perms::owner_write, fs::perms::none);

  // Samba writes the same attribute; a value it wrote reads the same way.
  ASSERT_EQ(setxattr(host.c_str(), "user.DOSATTRIB", "0x22", 4, 0), 0);
  // 0x22 reads back as HIDDEN (0x2) | ARCHIVE (0x20), even though it was written with length 4 and
  // so has no terminator.
  EXPECT_EQ(getFileAttributes("C:\\data\\f.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_TRUE(setFileAttributes("C:\\data\\sub", FILE_ATTRIBUTE_HIDDEN));
  // For a folder, DIRECTORY comes from the host file type and is added to the stored flags.
  EXPECT_EQ(getFileAttributes("C:\\data\\sub"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FilesTest, CopiesWholeWithAndWithoutOverwrite) {
  writeFile(prefix.onDriveC("data/src.log"), "source");
  writeFile(prefix.onDriveC("data/dst.log"), "old target");
  ASSERT_TRUE(setFileAttributes("C:\\data\\src.log", FILE_ATTRIBUTE_HIDDEN));

  // A third argument of true refuses an existing target. Names match without case, so DST.LOG hits
  // dst.log and its content stays as it was.
  EXPECT_FALSE(copyFile("C:\\data\\src.log", "C:\\data\\DST.LOG", true));
  EXPECT_EQ(lastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(readFile(prefix.onDriveC("data/dst.log")), "old target");

  ASSERT_TRUE(copyFile("C:\\data\\src.log", "C:\\data\\dst.log", false));
  EXPECT_EQ(readFile(prefix.onDriveC("data/dst.log")), "source");
  ASSERT_TRUE(copyFile("C:\\data\\src.log", "C:\\data\\sub\\new.log", true));
  EXPECT_EQ(readFile(prefix.onDriveC("data/sub/new.log")), "source");
  // The copy carries over the source's attributes and its last-write time.
  EXPECT_EQ(getFileAttributes("C:\\data\\sub\\new.log"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(getFileTimes("C:\\data\\sub\\new.log")->lastWrite, getFileTimes("C:\\data\\src.log")->lastWrite);

  struct Case {
    const char* from;
    const char* to;
    long error;
  } failures[] = {
      {"C:\\data\\missing.log", "C:\\data\\x.log", ERROR_FILE_NOT_FOUND},
      {"C:\\data\\src.log", "C:\\data\\nofolder\\x.log", ERROR_PATH_NOT_FOUND},
      {"C:\\data\\sub", "C:\\data\\x.log", ERROR_ACCESS_DENIED},
      {"C:\\data\\src.log", "C:\\data\\src.log", ERROR_SHARING_VIOLATION},
  };
  // A folder as the source fails with ACCESS_DENIED, and a file copied onto itself fails with
  // SHARING_VIOLATION. Each code is read right after its own call.
  for (const auto& c : failures) {
    EXPECT_FALSE(copyFile(c.from, c.to, false)) << c.from << " " << c.to;
    EXPECT_EQ(lastError(), c.error) << c.from << " " << c.to;
  }
  // A read-only target is refused even when overwriting is allowed.
  ASSERT_TRUE(setFileAttributes("C:\\data\\dst.log", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(copyFile("C:\\data\\src.log", "C:\\data\\dst.log", false));
  EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
  // No temporary file is left beside the targets.
  EXPECT_EQ(namesOf(findFiles("C:\\data\\sub\\*.*")), std::vector<std::string>{"new.log"});
}

// A file whose name is as long as a name may be (255 bytes), or nearly, is replaced and copied over
// like any other: the temporary file beside it has a name that fits.
TEST_F(FilesTest, FilesWithTheLongestNamesAreReplacedAndCopiedOver) {
  // 245 and 246 bytes sit just below the limit, and 255 is the limit itself. The last two names
  // are also 255 bytes (244+3+8 and 243+3+9), with the three-byte character at neighbouring
  // offsets, so a temporary name cut to fit must not end inside it.
  const std::string names[] = {
      std::string(245, 'a'),
      std::string(246, 'b'),
      std::string(255, 'c'),
      // A character of three bytes where the temporary's name is cut.
      std::string(244, 'd') + "한" + std::string(8, 'e'),
      std::string(243, 'f') + "한" + std::string(9, 'g'),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), 255u);
    const std::string path = "C:\\data\\sub\\" + name;
    writeFile(prefix.onDriveC("data/sub") / name, "old");
    // The file is replaced through its Windows path and then overwritten by a copy. The listing
    // that follows holds only this name, so neither step left a temporary file behind.
    EXPECT_TRUE(writeWholeFile(path, "new content"));
    EXPECT_EQ(readFile(prefix.onDriveC("data/sub") / name), "new content");
    writeFile(prefix.onDriveC("data/src.log"), "copied");
    EXPECT_TRUE(copyFile("C:\\data\\src.log", path, false));
    EXPECT_EQ(readFile(prefix.onDriveC("data/sub") / name), "copied");
    EXPECT_EQ(namesOf(findFiles("C:\\data\\sub\\*.*")), std::vector<std::string>{name});
    // Removed so that the next name's listing starts from an empty folder.
    fs::remove(prefix.onDriveC("data/sub") / name);
  }
}

TEST_F(FilesTest, AFailedWriteLosesNothing) {
  writeFile(prefix.onDriveC("data/conf.txt"), "old content");
  // Arms a single fault: the next write operation fails with ERROR_DISK_FULL.
  faults::failNext(faults::FileOperation::Write, ERROR_DISK_FULL);
  EXPECT_FALSE(writeWholeFile("C:\\data\\conf.txt", "new content"));
  EXPECT_EQ(lastError(), ERROR_DISK_FULL);
  EXPECT_EQ(readFile(prefix.onDriveC("data/conf.txt")), "old content");
  faults::failNext(faults::FileOperation::Copy, ERROR_DISK_FULL);
  EXPECT_FALSE(copyFile("C:\\data\\conf.txt", "C:\\data\\copy.txt", false));
  // A copy that fails leaves no partial target behind.
  EXPECT_FALSE(fs::exists(prefix.onDriveC("data/copy.txt")));
  // The fault is used up: the next write goes through.
  EXPECT_TRUE(writeWholeFile("C:\\data\\conf.txt", "new content"));
  // The file is read back with different case in both the folder and the file name.
  EXPECT_EQ(readWholeFile("C:\\Data\\CONF.txt"), "new content");
}

// The one atomic writer: a fault while writing the content (a full disk) or between the written new
// file and the rename leaves the old file byte for byte, and no temporary file beside it.
TEST_F(FilesTest, AReplacementThatFailsAtAnyStepLeavesTheOldFileWhole) {
  struct Case {
    const char* name;
    faults::FileOperation step;
    long error;
  } cases[] = {{"disk full while writing", faults::FileOperation::Write, ERROR_DISK_FULL},
               {"failure between write and rename", faults::FileOperation::Commit, ERROR_WRITE_FAULT},
               {"access denied at the rename", faults::FileOperation::Commit, ERROR_ACCESS_DENIED}};
  // Bytes of every value, a name with Hangul, a blank, a semicolon and quotes, more than 10 MiB.
  std::string old(11 << 20, '\0');
  // 11 << 20 bytes is 11 MiB. Because 7 and 251 share no factor, each run of 251 bytes holds every
  // value from 0 to 250 exactly once. A period of 251 never divides a power-of-two block size, so
  // a block lost or written twice would change the bytes.
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 % 251);
  const fs::path host = prefix.onDriveC("data/설정 값; 'a'.conf");
  writeFile(host, old);
  // HIDDEN is set first so that the last step can check that a successful replacement keeps it.
  ASSERT_TRUE(setFileAttributes("C:\\data\\설정 값; 'a'.conf", FILE_ATTRIBUTE_HIDDEN));
  // Lists the host folder directly, temporary and hidden names included, and sorts the names so
  // the before and after lists compare equal.
  const auto folderNames = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host.parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = folderNames();
  for (const Case& c : cases) {
    // Each fault is tried both through replaceFileContent on the host path and through
    // writeWholeFile on an upper-case Windows path. Each route arms its own fault, because
    // failNext covers a single operation.
    for (const bool throughWindowsPath : {false, true}) {
      faults::failNext(c.step, c.error);
      std::string problem;
      if (throughWindowsPath) {
        EXPECT_FALSE(writeWholeFile("C:\\DATA\\설정 값; 'a'.conf", "new")) << c.name;
      } else {
        // replaceFileContent returns the error code itself and writes a message into problem that
        // names the file.
        EXPECT_EQ(replaceFileContent(host, "new", {}, &problem), c.error) << c.name;
        EXPECT_NE(problem.find(host.filename().string()), std::string::npos) << problem;
      }
      EXPECT_EQ(lastError(), c.error) << c.name;
      // The comparison is done with == inside EXPECT_TRUE so that a failure does not print two 11
      // MiB strings.
      EXPECT_TRUE(readFile(host) == old) << c.name;
      EXPECT_EQ(folderNames(), before) << c.name;
    }
  }
  // A copy fails the same way between its written content and the rename.
  faults::failNext(faults::FileOperation::Commit, ERROR_WRITE_FAULT);
  EXPECT_FALSE(copyFile("C:\\data\\설정 값; 'a'.conf", "C:\\data\\copy.conf", false));
  EXPECT_EQ(folderNames(), before);
  // Without a fault the replacement goes through and keeps the file's attributes.
  EXPECT_TRUE(writeWholeFile("C:\\data\\설정 값; 'a'.conf", "new"));
  EXPECT_EQ(readFile(host), "new");
  EXPECT_EQ(getFileAttributes("C:\\data\\설정 값; 'a'.conf"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(folderNames(), before);
}

// A writer killed in the middle of its write: the file holds the old content or the new one, never
// a part of either.
TEST_F(FilesTest, AWriterKilledMidWriteLeavesTheOldOrTheNewContent) {
  const fs::path host = prefix.onDriveC("data/hive.reg");
  const std::string old(1 << 20, 'o');
  // The old and new contents differ in size (1 MiB and 64 MiB), so any partial result differs from
  // both, and the final check catches it.
  const std::string fresh(64 << 20, 'n');
  writeFile(host, old);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    replaceFileContent(host, fresh, {.flush = false});
    // _exit ends the child without running exit handlers or flushing the stdio buffers it
    // inherited from the test process.
    _exit(0);
  }
  // Killed as soon as its new file shows beside the old one (or after it finished).
  const auto temporaryShown = [&] {
    for (const auto& entry : fs::directory_iterator(host.parent_path()))
      if (entry.path().filename().string().rfind(".hive.reg.", 0) == 0) return true;
    return false;
  };
  // Polls until the temporary file shows or the child has already exited. waitpid with WNOHANG
  // returns 0 while the child is still running.
  int status = 0;
  while (!temporaryShown() && waitpid(writer, &status, WNOHANG) == 0) std::this_thread::yield();
  // SIGKILL cannot be caught, so the child gets no chance to tidy up. The blocking waitpid reaps
  // it before the file is read.
  kill(writer, SIGKILL);
  waitpid(writer, &status, 0);
  const std::string now = readFile(host);
  // On failure only the size is printed, not up to 64 MiB of text.
  EXPECT_TRUE(now == old || now == fresh) << now.size();
}

TEST_F(FilesTest, MovesRenamesAndRefusesToReplaceUnlessAsked) {
  writeFile(prefix.onDriveC("data/a.txt"), "a");
  writeFile(prefix.onDriveC("data/b.txt"), "b");
  // Without the replace flag, an existing target fails with ALREADY_EXISTS, not the FILE_EXISTS
  // that copyFile reports.
  EXPECT_FALSE(moveFile("C:\\data\\a.txt", "C:\\data\\b.txt"));
  EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(moveFile("C:\\data\\a.txt", "C:\\data\\b.txt", true));
  EXPECT_EQ(readFile(prefix.onDriveC("data/b.txt")), "a");
  EXPECT_FALSE(fs::exists(prefix.onDriveC("data/a.txt")));
  ASSERT_TRUE(moveFile("C:\\data\\b.txt", "C:\\data\\B.TXT"));  // only the spelling changes
  // The host file takes the new spelling even though the two names match without case.
  EXPECT_TRUE(fs::exists(prefix.onDriveC("data/B.TXT")));
  // Folders can be moved as well.
  ASSERT_TRUE(moveFile("C:\\data\\sub", "C:\\data\\moved"));
  EXPECT_TRUE(fs::is_directory(prefix.onDriveC("data/moved")));
  EXPECT_FALSE(moveFile("C:\\data\\nothing", "C:\\data\\x"));
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, DeletesAndRemovesWithWindowsRules) {
  writeFile(prefix.onDriveC("data/f.txt"), "x");
  writeFile(prefix.onDriveC("data/sub/inner.txt"), "x");
  ASSERT_TRUE(setFileAttributes("C:\\data\\f.txt", FILE_ATTRIBUTE_READONLY));
  struct Case {
    const char* what;
    std::function<bool()> call;
    long error;
  } cases[] = {
      {"read-only file", [] { return deleteFile("C:\\data\\f.txt"); }, ERROR_ACCESS_DENIED},
      {"folder", [] { return deleteFile("C:\\data\\sub"); }, ERROR_ACCESS_DENIED},
      {"missing", [] { return deleteFile("C:\\data\\none"); }, ERROR_FILE_NOT_FOUND},
      {"full folder", [] { return removeDirectory("C:\\data\\sub"); }, ERROR_DIR_NOT_EMPTY},
      {"file", [] { return removeDirectory("C:\\data\\f.txt"); }, ERROR_DIRECTORY},
      {"drive root", [] { return removeDirectory("C:\\"); }, ERROR_ACCESS_DENIED},
      {"existing", [] { return createDirectory("C:\\data\\sub"); }, ERROR_ALREADY_EXISTS},
      {"no parent", [] { return createDirectory("C:\\data\\no\\deeper"); }, ERROR_PATH_NOT_FOUND},
  };
  // Each call is wrapped in a std::function so it runs right before its lastError() is read. Every
  // call fails, so none changes what the next one finds, and createDirectory does not make missing
  // parents.
  for (const auto& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(lastError(), c.error) << c.what;
  }
  // The read-only file survived the refused delete.
  EXPECT_TRUE(fs::exists(prefix.onDriveC("data/f.txt")));

  ASSERT_TRUE(setFileAttributes("C:\\data\\f.txt", FILE_ATTRIBUTE_NORMAL));
  // With READONLY cleared, the file deletes by a different-case name. The folder can be removed
  // once it is empty and then created again.
  EXPECT_TRUE(deleteFile("C:\\data\\F.TXT"));
  EXPECT_TRUE(deleteFile("C:\\data\\sub\\inner.txt"));
  EXPECT_TRUE(removeDirectory("C:\\data\\sub"));
  EXPECT_TRUE(createDirectory("C:\\data\\sub"));
  EXPECT_EQ(getFileAttributes("C:\\data\\sub"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilesTest, ExclusiveUseShutsOutOtherOpenersUntilClosed) {
  writeFile(prefix.onDriveC("data/db.xdb"), "database");
  // While an exclusive holder has the file open, every other open, delete or copy fails with
  // SHARING_VIOLATION. This includes a create-and-truncate open.
  auto holder = File::open("C:\\data\\db.xdb", File::ReadWrite, File::Disposition::OpenExisting, {.exclusive = true});
  ASSERT_TRUE(holder);
  EXPECT_FALSE(File::open("C:\\data\\db.xdb", File::Read, File::Disposition::OpenExisting));
  EXPECT_EQ(lastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(File::open("C:\\data\\db.xdb", File::Write, File::Disposition::CreateAlways));
  EXPECT_EQ(lastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(deleteFile("C:\\data\\db.xdb"));
  EXPECT_EQ(lastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(copyFile("C:\\data\\db.xdb", "C:\\data\\copy.xdb", false));
  EXPECT_EQ(lastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(readFile(prefix.onDriveC("data/db.xdb")), "database");  // the refused CreateAlways cut nothing
  holder->close();

  // After close, shared readers can hold the file together, but an exclusive open is refused while
  // any reader has it.
  auto reader = File::open("C:\\data\\db.xdb", File::Read, File::Disposition::OpenExisting);
  auto secondReader = File::open("C:\\data\\db.xdb", File::Read, File::Disposition::OpenExisting);
  EXPECT_TRUE(reader && secondReader);
  EXPECT_FALSE(File::open("C:\\data\\db.xdb", File::Read, File::Disposition::OpenExisting, {.exclusive = true}));
  EXPECT_EQ(lastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(FilesTest, OpensWithWindowsDispositions) {
  writeFile(prefix.onDriveC("data/there.txt"), "abc");
  struct Case {
    const char* path;
    unsigned access;
    File::Disposition disposition;
    long error;
  } cases[] = {
      {"C:\\data\\there.txt", File::Write, File::Disposition::CreateNew, ERROR_FILE_EXISTS},
      {"C:\\data\\none.txt", File::Read, File::Disposition::OpenExisting, ERROR_FILE_NOT_FOUND},
      {"C:\\nofolder\\none.txt", File::Read, File::Disposition::OpenExisting, ERROR_PATH_NOT_FOUND},
      {"C:\\data\\sub", File::Read, File::Disposition::OpenExisting, ERROR_ACCESS_DENIED},
  };
  // CreateNew fails on an existing file, OpenExisting fails on a missing file or a missing folder,
  // and a folder cannot be opened as a file.
  for (const auto& c : cases) {
    EXPECT_FALSE(File::open(c.path, c.access, c.disposition)) << c.path;
    EXPECT_EQ(lastError(), c.error) << c.path;
  }
  // OpenAlways on an existing file succeeds and still sets ALREADY_EXISTS, which is how Windows
  // reports that it opened rather than created. With append, 'def' goes after 'abc', giving a size
  // of 6.
  auto existing = File::open("C:\\data\\there.txt", File::Write, File::Disposition::OpenAlways, {.append = true});
  ASSERT_TRUE(existing);
  EXPECT_EQ(lastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(existing->write("def", 3));
  EXPECT_EQ(existing->size(), 6u);
  // Without writeThrough the descriptor is opened without O_DSYNC.
  EXPECT_EQ(fcntl(existing->descriptor(), F_GETFL) & O_DSYNC, 0);
  existing->close();
  EXPECT_EQ(readFile(prefix.onDriveC("data/there.txt")), "abcdef");

  ASSERT_TRUE(setFileAttributes("C:\\data\\there.txt", FILE_ATTRIBUTE_READONLY));
  // READONLY blocks opening for write but still allows opening for read.
  EXPECT_FALSE(File::open("C:\\data\\there.txt", File::Write, File::Disposition::OpenExisting));
  EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(File::open("C:\\data\\there.txt", File::Read, File::Disposition::OpenExisting));

  {
    // With deleteOnClose the file exists while it is open and is removed when the File goes away
    // at the end of this block.
    auto scratch = File::open("C:\\data\\scratch.tmp", File::ReadWrite, File::Disposition::CreateNew,
                              {.deleteOnClose = true, .writeThrough = true});
    ASSERT_TRUE(scratch);
    EXPECT_NE(fcntl(scratch->descriptor(), F_GETFL) & O_DSYNC, 0);  // each write waits for the disk
    EXPECT_TRUE(scratch->write("abc", 3));
    EXPECT_TRUE(fs::exists(prefix.onDriveC("data/scratch.tmp")));
  }
  EXPECT_FALSE(fs::exists(prefix.onDriveC("data/scratch.tmp")));
}

TEST_F(FilesTest, TemporaryNamesAreNewFilesInTheFolder) {
  // Without a unique number, each call creates a new empty file and returns its name. The prefix
  // is cut to three characters ('abc'), the name ends in .tmp, and the folder works with or
  // without a trailing backslash.
  const auto first = getTempFileName("C:\\data", "abcdef");
  const auto second = getTempFileName("C:\\data\\", "abcdef");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const auto& name : {*first, *second}) {
    EXPECT_EQ(name.rfind("C:\\data\\abc", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_EQ(getFileSize(name), 0u);
  }
  // With a nonzero unique number, the name is that number in upper-case hex (0x1a2b gives
  // 1A2B.tmp), and no file is created.
  EXPECT_EQ(getTempFileName("C:\\data", "", 0x1a2b), "C:\\data\\1A2B.tmp");
  EXPECT_FALSE(fs::exists(prefix.onDriveC("data/1A2B.tmp")));
  // A missing folder fails with ERROR_DIRECTORY, and a wildcard in the prefix fails with
  // INVALID_NAME.
  EXPECT_FALSE(getTempFileName("C:\\missing", "x"));
  EXPECT_EQ(lastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(getTempFileName("C:\\data", "a*"));
  EXPECT_EQ(lastError(), ERROR_INVALID_NAME);
  // A host folder passed in gives back a host path that starts with that folder and the prefix.
  const auto hostStyle = getTempFileName(prefix.onDriveC("data").string(), "h");
  ASSERT_TRUE(hostStyle);
  EXPECT_EQ(hostStyle->rfind(prefix.onDriveC("data/h").string(), 0), 0u) << *hostStyle;

  // getTempPath returns a path that ends in a backslash and names a folder that exists.
  const std::string tempPath = getTempPath();
  ASSERT_FALSE(tempPath.empty());
  EXPECT_EQ(tempPath.back(), '\\');
  EXPECT_TRUE(directoryExists(tempPath));
}

TEST_F(FilesTest, DeletionAtRestartIsRecordedForTheSessionManager) {
  writeFile(prefix.onDriveC("data/a.txt"), "a");
  // These paths are only recorded in the registry. A slash path with odd case is accepted, as is a
  // path that does not exist yet, but a path through the outside link is refused.
  ASSERT_TRUE(deleteAtRestart("c:/DATA/a.txt"));
  ASSERT_TRUE(deleteAtRestart("C:\\data\\later.txt"));
  EXPECT_FALSE(deleteAtRestart("C:\\data\\Desktop\\keep.txt"));
  EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", KEY_READ, &key),
            ERROR_SUCCESS);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(RegQueryValueEx(key, "PendingFileRenameOperations", &type, &data), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_MULTI_SZ);
  const std::string expected("\\??\\C:\\data\\a.txt\0\0\\??\\C:\\data\\later.txt\0\0\0", 43);
  EXPECT_EQ(std::string(data.begin(), data.end()), expected);
  EXPECT_TRUE(fs::exists(prefix.onDriveC("data/a.txt")));  // nothing goes before the restart
}

}  // namespace
