/*
 * Tests shell operations inside a temporary prefix. These cover the recycle bin, deleting for
 * good, clearing recent documents, the URL history file and the open verb. Paths are given in
 * Windows form, and the results are checked through host paths from onC() and hostOf(). Files are
 * also placed in a host folder outside the prefix. ShellOpenTest adds a host viewer script and
 * class keys under HKEY_CLASSES_ROOT, so shellOpen can be traced through the arguments the viewer
 * writes down.
 */
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using testsupport::readFile;
using testsupport::writeFile;

// The user's recycle folder under $Recycle.Bin is named after this SID.
constexpr const char* kUserSid = "S-1-5-21-0-0-0-1000";

class ShellTest : public ::testing::Test {
 protected:
  // Maps a path relative to drive C: onto the host path inside the prefix.
  fs::path onC(const std::string& relative) { return prefix_.onDriveC(relative); }
  fs::path bin() { return onC(std::string("$Recycle.Bin/") + kUserSid); }
  // Dereferences the optional without a check, so it is only used on paths that convert.
  static fs::path hostOf(const std::string& windowsPath) { return *toHostPath(windowsPath); }

  testsupport::TemporaryPrefix prefix_;
  testsupport::ScratchFolder outside_;  // a folder of the host, reached through z:
};

// ---- recycle bin ----------------------------------------------------------------------------------

TEST_F(ShellTest, RecycleBinRoundTrip) {
  fs::create_directories(onC("data/folder/inner"));
  writeFile(onC("data/report.LOG"), "12345");
  writeFile(onC("data/folder/a"), "abc");
  writeFile(onC("data/folder/inner/b"), "defg");

  // The paths differ from the files in case and slash direction, yet both must be found.
  ASSERT_EQ(shellDeletePaths({"C:\\data\\REPORT.log", "c:/data/folder"}, ShellDelete::ToRecycleBin), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(onC("data/report.LOG")));
  EXPECT_FALSE(fs::exists(onC("data/folder")));

  const auto items = listRecycleBin();
  ASSERT_EQ(items.size(), 2u);
  // The listing order is not fixed, so the file entry is picked by its path.
  const RecycledItem* file = items[0].originalPath == "C:\\data\\report.LOG" ? &items[0] : &items[1];
  const RecycledItem* folder = file == &items[0] ? &items[1] : &items[0];
  // The original path keeps the casing found on disk ("report.LOG"), not the casing of the
  // request, and uses backslashes.
  EXPECT_EQ(file->originalPath, "C:\\data\\report.LOG");
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(folder->originalPath, "C:\\data\\folder");
  // A folder's size is the total of its files: "abc" plus "defg" is 3 + 4 = 7.
  EXPECT_EQ(folder->size, 7u);
  EXPECT_LE(std::chrono::system_clock::now() - file->deleted, std::chrono::hours(1));

  // The entries are where and what Windows keeps: $R with the content, $I with the record.
  const std::string recycledName = fs::path(hostOf(file->recycledPath)).filename().string();
  EXPECT_EQ(recycledName.substr(0, 2), "$R");
  // "$R", then six characters, then the original extension with its casing, so ".LOG" gives 12
  // characters in all.
  EXPECT_EQ(recycledName.size(), 2u + 6u + 4u);
  EXPECT_EQ(recycledName.substr(8), ".LOG");
  EXPECT_EQ(hostOf(file->recycledPath).parent_path(), bin());
  EXPECT_EQ(readFile(hostOf(file->recycledPath)), "12345");
  EXPECT_EQ(readFile(hostOf(folder->recycledPath) / "inner" / "b"), "defg");
  const std::string record = readFile(bin() / ("$I" + recycledName.substr(2)));
  int64_t version = 0, size = 0;
  uint32_t length = 0;
  // Layout as read here: an 8-byte version at offset 0, the 8-byte size at 8, and a 4-byte
  // character count at 24. The path follows in 2-byte units. For "C:\data\report.LOG" that is 18 +
  // 1 = 19 units, so the record is 28 + 38 = 66 bytes.
  std::memcpy(&version, record.data(), 8);
  std::memcpy(&size, record.data() + 8, 8);
  std::memcpy(&length, record.data() + 24, 4);
  EXPECT_EQ(version, 2);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(length, std::string("C:\\data\\report.LOG").size() + 1);
  EXPECT_EQ(record.size(), 28u + 2 * length);

  const RecycleBinInfo info = queryRecycleBin();
  EXPECT_EQ(info.items, 2u);
  // 12 is the file's 5 bytes plus the folder's 7.
  EXPECT_EQ(info.size, 12u);

  ASSERT_EQ(emptyRecycleBin(), ERROR_SUCCESS);
  EXPECT_EQ(queryRecycleBin().items, 0u);
  EXPECT_EQ(queryRecycleBin().size, 0u);
  // Emptying removes the entries but leaves the user's bin folder.
  EXPECT_TRUE(fs::is_empty(bin()));
  EXPECT_EQ(emptyRecycleBin(), ERROR_SUCCESS);  // an empty bin empties too
}

TEST_F(ShellTest, SameNameDeletedTwiceKeepsBothCopies) {
  fs::create_directories(onC("data"));
  writeFile(onC("data/same.txt"), "first");
  ASSERT_EQ(shellDelete("C:\\data\\same.txt", ShellDelete::ToRecycleBin), ERROR_SUCCESS);
  writeFile(onC("data/same.txt"), "second");
  ASSERT_EQ(shellDelete("C:\\data\\same.txt", ShellDelete::ToRecycleBin), ERROR_SUCCESS);
  const auto items = listRecycleBin();
  ASSERT_EQ(items.size(), 2u);
  // The second delete of the same path gets its own $R name rather than replacing the first.
  EXPECT_NE(items[0].recycledPath, items[1].recycledPath);
  std::vector<std::string> contents{readFile(hostOf(items[0].recycledPath)), readFile(hostOf(items[1].recycledPath))};
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ShellTest, DriveOutsideThePrefixHasNoBinSoItsFilesGoForGood) {
  writeFile(outside_ / "host.txt", "x");
  // The path is given in host form. The item count of zero shows the file was removed without
  // going to a bin.
  ASSERT_EQ(shellDelete((outside_ / "host.txt").string(), ShellDelete::ToRecycleBin), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(outside_ / "host.txt"));
  EXPECT_EQ(queryRecycleBin().items, 0u);
}

TEST_F(ShellTest, DeletingForGoodTakesReadOnlyFilesAndWholeFolders) {
  fs::create_directories(onC("data/tree/sub"));
  writeFile(onC("data/tree/sub/locked.txt"), "ro");
  // The read-only attribute must not stop a permanent delete.
  ASSERT_TRUE(setFileAttributes("C:\\data\\tree\\sub\\locked.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(shellDelete("C:\\data\\tree", ShellDelete::Permanently), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(onC("data/tree")));
  EXPECT_EQ(queryRecycleBin().items, 0u);
}

// Links inside the drive are removed themselves, never walked: one back up would go round for ever,
// and one to a folder elsewhere would empty that folder.
TEST_F(ShellTest, DeletingForGoodRemovesLinksNotWhatTheyLeadTo) {
  fs::create_directories(onC("data/tree/sub"));
  fs::create_directories(onC("data/kept"));
  writeFile(onC("data/tree/sub/gone.txt"), "gone");
  writeFile(onC("data/kept/kept.txt"), "kept");
  // "up" points back to tree and "twice up" to data, so following them would loop or reach above
  // the folder. "to kept" and "kept file" lead into kept.
  fs::create_directory_symlink("..", onC("data/tree/sub/up"));
  fs::create_directory_symlink("../..", onC("data/tree/sub/twice up"));
  fs::create_directory_symlink("../kept", onC("data/tree/to kept"));
  fs::create_symlink("../kept/kept.txt", onC("data/tree/kept file"));
  ASSERT_EQ(shellDelete("C:\\data\\tree", ShellDelete::Permanently), ERROR_SUCCESS);
  // symlink_status does not follow links, so a link left behind would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(onC("data/tree"))));
  EXPECT_EQ(readFile(onC("data/kept/kept.txt")), "kept");
}

TEST_F(ShellTest, WhatCannotGoStaysAndTheErrorSaysWhy) {
  fs::create_directories(onC("data"));
  writeFile(onC("data/held.txt"), "held");
  writeFile(outside_ / "home.txt", "precious");
  fs::create_directories(onC("data/withlink"));
  fs::create_directory_symlink(outside_.path(), onC("data/withlink/Desktop"));

  // The exclusive handle must stay open through the case loop, so the held file fails with
  // ERROR_SHARING_VIOLATION.
  auto held = File::open("C:\\data\\held.txt", File::Read, File::Disposition::OpenExisting, {.exclusive = true});
  ASSERT_TRUE(held);
  struct Case {
    const char* path;
    ShellDelete mode;
    long error;
  } cases[] = {
      {"C:\\data\\missing.txt", ShellDelete::Permanently, ERROR_FILE_NOT_FOUND},
      {"C:\\data\\missing.txt", ShellDelete::ToRecycleBin, ERROR_FILE_NOT_FOUND},
      {"C:\\nowhere\\missing.txt", ShellDelete::Permanently, ERROR_PATH_NOT_FOUND},
      {"C:\\data\\held.txt", ShellDelete::Permanently, ERROR_SHARING_VIOLATION},
      {"C:\\data\\held.txt", ShellDelete::ToRecycleBin, ERROR_SHARING_VIOLATION},
      {"C:\\data\\withlink\\Desktop", ShellDelete::Permanently, ERROR_ACCESS_DENIED},
      {"C:\\data\\withlink\\Desktop", ShellDelete::ToRecycleBin, ERROR_ACCESS_DENIED},
      {"C:\\data\\withlink", ShellDelete::Permanently, ERROR_ACCESS_DENIED},
      {"C:\\", ShellDelete::Permanently, ERROR_ACCESS_DENIED},
      {"C:\\", ShellDelete::ToRecycleBin, ERROR_ACCESS_DENIED},
      {"C:\\windows\\..", ShellDelete::Permanently, ERROR_ACCESS_DENIED},
  };
  // A link leading out of the prefix is refused, and so is a folder that holds such a link. The
  // drive root is refused too, including when it is reached as "windows\..".
  for (const auto& c : cases) EXPECT_EQ(shellDelete(c.path, c.mode), c.error) << c.path;
  EXPECT_EQ(readFile(onC("data/held.txt")), "held");
  EXPECT_EQ(readFile(outside_ / "home.txt"), "precious");
  EXPECT_TRUE(fs::is_symlink(onC("data/withlink/Desktop")));
  EXPECT_TRUE(fs::exists(onC("windows")));

  // The first path that cannot go stops the rest.
  writeFile(onC("data/after.txt"), "after");
  // The first path fails, so the second is never tried.
  EXPECT_EQ(shellDeletePaths({"C:\\data\\missing.txt", "C:\\data\\after.txt"}, ShellDelete::Permanently),
            ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(fs::exists(onC("data/after.txt")));
}

// ---- recent documents -----------------------------------------------------------------------------

TEST_F(ShellTest, RecentDocumentsListIsCleared) {
  // Passing true creates the folder if it is missing.
  const auto recent = getSpecialFolderPath(CSIDL_RECENT, true);
  ASSERT_TRUE(recent);
  const fs::path folder = hostOf(*recent);
  writeFile(folder / "report.doc.lnk", "link");
  writeFile(folder / "PICTURE.LNK", "link");
  writeFile(folder / "notes.txt", "not a link");
  // The folder named like a link, and the .txt file, show that only files ending in ".lnk" (in any
  // case) are removed.
  fs::create_directories(folder / "folder.lnk");
  const std::string recentDocs = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs";
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, recentDocs, "MRUListEx", "x"), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, recentDocs + "\\.doc", "0", "report.doc"), ERROR_SUCCESS);

  ASSERT_EQ(clearRecentDocuments(), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(folder / "report.doc.lnk"));
  EXPECT_FALSE(fs::exists(folder / "PICTURE.LNK"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::exists(folder / "folder.lnk"));
  HKEY key = nullptr;
  // The RecentDocs key goes entirely, including its subkey.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, recentDocs, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(clearRecentDocuments(), ERROR_SUCCESS);  // nothing left is no failure
}

// ---- URL history ----------------------------------------------------------------------------------

TEST_F(ShellTest, UrlHistoryEntriesAreListedDeletedAndCleared) {
  std::vector<UrlHistoryEntry> entries;
  ASSERT_EQ(enumUrlHistory(&entries), ERROR_SUCCESS);
  EXPECT_TRUE(entries.empty());

  // Tab, backslash, a CR LF pair and non-ASCII text must round-trip. Since the file holds one line
  // per URL, the line break cannot be stored as is.
  const std::string awkwardTitle = "tab\there\\ line\r\nbreak 한국어";
  ASSERT_EQ(addUrlToHistory("http://example.com/", "Example"), ERROR_SUCCESS);
  ASSERT_EQ(addUrlToHistory("https://teskarun.test/a?b=c", awkwardTitle), ERROR_SUCCESS);
  ASSERT_EQ(addUrlToHistory("file:///C:/data/x.htm", ""), ERROR_SUCCESS);
  // The repeated URL replaces the title and keeps its first place, so three entries remain with it
  // still first.
  ASSERT_EQ(addUrlToHistory("http://example.com/", "Example again"), ERROR_SUCCESS);
  EXPECT_EQ(addUrlToHistory("", "no URL"), ERROR_INVALID_PARAMETER);

  ASSERT_EQ(enumUrlHistory(&entries), ERROR_SUCCESS);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].url, "http://example.com/");
  EXPECT_EQ(entries[0].title, "Example again");
  EXPECT_EQ(entries[1].title, awkwardTitle);
  EXPECT_EQ(entries[2].url, "file:///C:/data/x.htm");

  // The file is where the format says, one line per URL.
  const auto history = getSpecialFolderPath(CSIDL_HISTORY);
  ASSERT_TRUE(history);
  const std::string text = readFile(hostOf(*history) / "UrlHistory.txt");
  EXPECT_EQ(text.substr(0, 24), "TESKARUN URL HISTORY 1\r\n");
  // Four line ends: the header plus one line for each of the three URLs.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

  EXPECT_EQ(deleteUrlFromHistory("https://teskarun.test/a?b=c"), ERROR_SUCCESS);
  EXPECT_EQ(deleteUrlFromHistory("https://teskarun.test/a?b=c"), ERROR_FILE_NOT_FOUND);
  // Matching is case-sensitive, so the upper-case URL is not found.
  EXPECT_EQ(deleteUrlFromHistory("HTTP://EXAMPLE.COM/"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(enumUrlHistory(&entries), ERROR_SUCCESS);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].url, "file:///C:/data/x.htm");

  // What the history cleaner does: delete each entry, then clear the rest.
  for (const auto& entry : entries) EXPECT_EQ(deleteUrlFromHistory(entry.url), ERROR_SUCCESS);
  // An entry added after the per-entry deletes is still removed by clearUrlHistory.
  ASSERT_EQ(addUrlToHistory("http://late.example/", "late"), ERROR_SUCCESS);
  ASSERT_EQ(clearUrlHistory(), ERROR_SUCCESS);
  ASSERT_EQ(enumUrlHistory(&entries), ERROR_SUCCESS);
  EXPECT_TRUE(entries.empty());
}

// ---- the open verb --------------------------------------------------------------------------------

class ShellOpenTest : public ShellTest {
 protected:
  void SetUp() override {
    // The viewer: a host script of the machine that writes down what it was handed.
    fs::create_directories(onC("tools"));
    // The script joins its arguments with "|" into a ".new" file and renames it, so a waiting
    // reader never sees half a report.
    writeFile(onC("tools/viewer"), "#!/bin/sh\nprintf '%s|' \"$@\" > '" + report_.string() + ".new'\nmv '" +
                                       report_.string() + ".new' '" + report_.string() + "'\n");
    // owner_all makes the script executable.
    fs::permissions(onC("tools/viewer"), fs::perms::owner_all);
    fs::create_directories(onC("docs/My Folder"));
    writeFile(onC("docs/Read Me.txt"), "text");
    writeFile(onC("docs/page.htm"), "<html>");
    writeFile(onC("docs/odd.xyz"), "?");
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ".txt", "", "txtfile"), ERROR_SUCCESS);
    // REG_EXPAND_SZ expands %SystemDrive%. "%1" becomes the file, %2 drops out with no second
    // parameter, and %% becomes a single %, giving "100%".
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "txtfile\\shell\\open\\command", "",
                             "\"%SystemDrive%\\tools\\viewer\" \"%1\" --from-shell %2 100%%", REG_EXPAND_SZ),
              ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ".htm", "", "htmlfile"), ERROR_SUCCESS);
    // There is no %1, so the file is appended after the parameters taken by %*.
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", "", "C:\\tools\\viewer -nohome %*"),
              ERROR_SUCCESS);
    // %L is not quoted, so a folder name with a space reaches the viewer as two arguments.
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, "Directory\\shell\\open\\command", "", "C:\\tools\\viewer /e,%L"),
              ERROR_SUCCESS);
  }

  // The arguments the viewer was started with, each followed by "|".
  std::string openedWith(StartResult started) {
    EXPECT_TRUE(started) << started.message;
    if (!started) return {};
    EXPECT_EQ(testsupport::exitCodeOf(started.process), 0u);
    std::string arguments = testsupport::waitForReport(report_);
    // Removing the report makes the next wait see only the next run's file.
    fs::remove(report_);
    return arguments;
  }

  testsupport::ScratchFolder reports_;
  fs::path report_ = reports_ / "opened";
};

TEST_F(ShellOpenTest, FileOpensThroughItsClassesOpenCommand) {
  // The lower-case request is passed on with the casing found on disk.
  EXPECT_EQ(openedWith(shellOpen("c:\\DOCS\\read me.TXT")), "C:\\docs\\Read Me.txt|--from-shell|100%|");
  // No %1: the file is appended; %* takes the parameters.
  EXPECT_EQ(openedWith(shellOpen("C:\\docs\\page.htm", "a b")), "-nohome|a|b|C:\\docs\\page.htm|");
  EXPECT_EQ(openedWith(shellOpen("C:\\docs\\My Folder")), "/e,C:\\docs\\My|Folder|");
}

TEST_F(ShellOpenTest, FilesWithoutAnOpenCommandOrThatAreMissingDoNotOpen) {
  EXPECT_EQ(shellOpen("C:\\docs\\odd.xyz").error, ERROR_NO_ASSOCIATION);
  EXPECT_EQ(shellOpen("C:\\docs\\missing.txt").error, kStartFileNotFound);
  // A drive letter with no mapping counts as a missing file.
  EXPECT_EQ(shellOpen("Q:\\nowhere.txt").error, kStartFileNotFound);
  EXPECT_EQ(shellOpen("C:\\docs\\missing.exe").error, kStartFileNotFound);
  // No case started the viewer.
  EXPECT_FALSE(fs::exists(report_));
}

}  // namespace
