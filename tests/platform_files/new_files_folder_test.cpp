/*
 * Tests for NewFilesFolder, a folder opened by its Windows path whose writeNewFile creates a file
 * only under a name it does not already hold. holds() matches a name in any letter case, and it
 * sees names listed at open, names the object wrote itself, and names another program wrote later.
 * Names that are not a single file name are refused, and so is a folder that is missing, is a
 * file, or is a link out of the machine. A folder swapped after open is resolved again before the
 * next write. A failed write leaves neither a file nor a held name.
 */
#include "platform/new_files_folder.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using testsupport::readFile;
using testsupport::writeFile;

class NewFilesFolderTest : public ::testing::Test {
 protected:
  // Each test starts from an existing, empty C:\kept under its own temporary prefix.
  void SetUp() override { fs::create_directories(prefix.onDriveC("kept")); }
  // Clears any injected fault left unused, so it cannot fail a call in the next test.
  void TearDown() override { faults::clearFaults(); }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder outside;  // a folder outside the machine
};

TEST_F(NewFilesFolderTest, ANameIsHeldInAnySpellingAndNeverReplaced) {
  writeFile(prefix.onDriveC("kept/Listed.ZF"), "listed before");
  // The folder is opened as C:\KEPT while it exists on disk as kept, and pathOf keeps the spelling
  // given to open.
  auto folder = NewFilesFolder::open("C:\\KEPT");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->pathOf("a.zf"), "C:\\KEPT\\a.zf");

  // Listed before, written by this folder, and written by another program after the listing in
  // the very spelling asked for.
  ASSERT_TRUE(folder->writeNewFile("Mine.zf", "mine"));
  // This file is written beside the object, not through it, so holds() must consult the disk
  // rather than only the listing taken at open.
  writeFile(prefix.onDriveC("kept/later.zf"), "another program's");
  struct Case {
    const char* name;
    bool held;
  } cases[] = {{"listed.zf", true}, {"LISTED.ZF", true}, {"mine.ZF", true}, {"later.zf", true}, {"free.zf", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(folder->holds(c.name), c.held) << c.name;
    if (!c.held) continue;
    // Every held name is refused with ERROR_FILE_EXISTS, and the reads that follow show each
    // original content survived.
    EXPECT_FALSE(folder->writeNewFile(c.name, "overwritten")) << c.name;
    EXPECT_EQ(lastError(), ERROR_FILE_EXISTS) << c.name;
  }
  EXPECT_EQ(readFile(prefix.onDriveC("kept/Listed.ZF")), "listed before");
  EXPECT_EQ(readFile(prefix.onDriveC("kept/Mine.zf")), "mine");
  EXPECT_EQ(readFile(prefix.onDriveC("kept/later.zf")), "another program's");
  EXPECT_FALSE(fs::exists(prefix.onDriveC("kept/free.zf")));
}

TEST_F(NewFilesFolderTest, NamesThatAreNoFileNameAreRefused) {
  auto folder = NewFilesFolder::open("C:\\kept");
  ASSERT_TRUE(folder);
  // The empty name, the dot names, names with either separator and a drive-relative name all fail
  // with ERROR_INVALID_NAME, and the folder stays empty.
  for (const char* name : {"", ".", "..", "..\\up.zf", "sub/x.zf", "c:x.zf"}) {
    EXPECT_FALSE(folder->writeNewFile(name, "x")) << name;
    EXPECT_EQ(lastError(), ERROR_INVALID_NAME) << name;
  }
  EXPECT_TRUE(fs::is_empty(prefix.onDriveC("kept")));
}

TEST_F(NewFilesFolderTest, AFolderMissingOrLeavingTheMachineIsNotOpened) {
  EXPECT_FALSE(NewFilesFolder::open("C:\\missing"));
  EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
  writeFile(prefix.onDriveC("a file"), "x");
  // A regular file at the path is refused with the same error as a missing folder.
  EXPECT_FALSE(NewFilesFolder::open("C:\\a file"));
  EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
  fs::create_directory_symlink(outside.path(), prefix.onDriveC("away"));
  EXPECT_FALSE(NewFilesFolder::open("C:\\away"));
  // Nothing is created in the linked target by the refused open.
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(NewFilesFolderTest, AFolderSwappedAfterItsListingIsResolvedAgain) {
  auto folder = NewFilesFolder::open("C:\\kept");
  ASSERT_TRUE(folder);
  ASSERT_TRUE(folder->writeNewFile("first.zf", "1"));

  // Replaced by a link out of the machine: nothing is written through it.
  fs::rename(prefix.onDriveC("kept"), prefix.onDriveC("kept.old"));
  fs::create_directory_symlink(outside.path(), prefix.onDriveC("kept"));
  // With kept now a link leaving the machine, the write fails and the outside folder stays empty.
  EXPECT_FALSE(folder->writeNewFile("second.zf", "2"));
  EXPECT_TRUE(fs::is_empty(outside.path()));

  // Replaced by a new folder holding a name in another spelling: that name is seen.
  fs::rename(prefix.onDriveC("kept"), prefix.onDriveC("kept.link"));
  fs::create_directories(prefix.onDriveC("kept"));
  writeFile(prefix.onDriveC("kept/THIRD.ZF"), "3");
  // holds() now reflects the new folder: THIRD.ZF matches third.zf, and first.zf, left in
  // kept.old, is no longer held.
  EXPECT_TRUE(folder->holds("third.zf"));
  EXPECT_FALSE(folder->holds("first.zf"));
  ASSERT_TRUE(folder->writeNewFile("second.zf", "2"));
  EXPECT_EQ(readFile(prefix.onDriveC("kept/second.zf")), "2");
}

TEST_F(NewFilesFolderTest, AFailedWriteLeavesNoFileAndNoNameBehind) {
  auto folder = NewFilesFolder::open("C:\\kept");
  ASSERT_TRUE(folder);
  // The next write fails with ERROR_DISK_FULL. The name is then neither on disk nor held, so a
  // retry under the same name succeeds.
  faults::failNext(faults::FileOperation::Write, ERROR_DISK_FULL);
  EXPECT_FALSE(folder->writeNewFile("copy.zf", "bytes"));
  EXPECT_EQ(lastError(), ERROR_DISK_FULL);
  EXPECT_TRUE(fs::is_empty(prefix.onDriveC("kept")));
  EXPECT_FALSE(folder->holds("copy.zf"));
  EXPECT_TRUE(folder->writeNewFile("copy.zf", "bytes"));
}

}  // namespace
