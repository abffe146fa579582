#include "platform/folder_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using testsupport::writeFile;

// The kind findFiles' attributes give an entry, as the disk cleaner's walk read them.
FolderEntry::Kind KindOf(const FindData& found) {
  if (found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderEntry::Kind::ClosedLink;
  if (found.attributes & FILE_ATTRIBUTE_DIRECTORY) return FolderEntry::Kind::Folder;
  return FolderEntry::Kind::File;
}

// The listing tells every entry as findFiles does, in the same order: files of every size, folders,
// links in the drive to files and folders, links leaving the drive, links to nothing, a pipe, and
// names the host spells its own way.
TEST(FolderEntries, ListEveryEntryAsFindFilesDoes) {
  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder outside;
  const fs::path folder = prefix.onDriveC("walked");
  fs::create_directories(folder / "Sub");
  fs::create_directories(prefix.onDriveC("elsewhere/inner"));
  writeFile(folder / "b.log", std::string(5000, 'x'));
  writeFile(folder / "A.txt", "");
  writeFile(folder / "한글 \"quoted\".log", "12");
  writeFile(prefix.onDriveC("elsewhere/target.log"), "123");
  writeFile(outside / "away.log", "1234");
  fs::create_symlink(prefix.onDriveC("elsewhere/target.log"), folder / "to file.log");
  fs::create_directory_symlink(prefix.onDriveC("elsewhere/inner"), folder / "junction");
  fs::create_symlink(outside / "away.log", folder / "leaves.log");
  fs::create_directory_symlink(outside.path(), folder / "leaves folder");
  fs::create_symlink(folder / "missing", folder / "dangling");
  fs::create_symlink("loop", folder / "loop");
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);

  const std::vector<FindData> found = findFiles("C:\\walked\\*.*");
  const std::vector<FolderEntry> listed = listFolderEntries("C:\\walked");
  ASSERT_EQ(listed.size(), found.size());
  EXPECT_EQ(listed.size(), 11u);
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(found[i].name);
    EXPECT_EQ(listed[i].name, found[i].name);
    EXPECT_EQ(listed[i].kind, KindOf(found[i]));
    if (listed[i].kind == FolderEntry::Kind::File) EXPECT_EQ(listed[i].size, found[i].size);
    EXPECT_EQ(listed[i].link, fs::is_symlink(folder / found[i].name));
  }

  EXPECT_TRUE(listFolderEntries("C:\\walked\\Sub").empty());
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(listFolderEntries("C:\\no such folder").empty());
  EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(listFolderEntries("C:\\walked\\leaves folder").empty());
  EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
