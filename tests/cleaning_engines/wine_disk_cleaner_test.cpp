// The disk cleaner on a prefix that real Wine's wineboot made: the user's folders wineboot links to
// the host user's home (here a scratch home) are walked once however many of them lead there, the
// folder TEMP names is cleaned whole, and Wine still starts programs on the machine afterwards.
#include <gtest/gtest.h>

#include <map>

#include "tests/cleaning_engines/cleaning_fixture.h"
#include "tests/support/wine_prefix.h"

namespace cleaning_tests {
namespace {

using cleaning::DiskCleaner;
using cleaning::DiskFile;

TEST(WineDiskCleaner, FilesOfTheHomeAreListedOnceAndTheTemporaryFolderIsCleaned) {
  testsupport::WinePrefixCopy prefix;
  testsupport::ScratchFolder home;
  const std::vector<std::string> moved = prefix.linkUsersFoldersTo(home.path());
  for (const char* folder : {"Desktop", "Documents", "Music"})
    EXPECT_NE(std::find(moved.begin(), moved.end(), folder), moved.end()) << folder << " is no link of wineboot's";
  testsupport::writeFile(home / "setup.log", "in the home folder");

  const std::string installDir = "C:\\Program Files\\Teskarun";
  fs::create_directories(prefix.onDriveC("Program Files/Teskarun/SystemBackup"));
  const std::string profile = "C:\\users\\" + prefix.userName();
  const cleaning::DiskFolders folders = cleaning::MachineDiskFolders(installDir);
  ASSERT_EQ(platform::asciiLowered(folders.temp), platform::asciiLowered(profile + "\\Temp"));
  const fs::path tempFile = prefix.onDriveC("users/" + prefix.userName() + "/Temp/wine-setup.tmp");
  testsupport::writeFile(tempFile, "left by an installer");

  DiskRecorder scan;
  DiskCleaner(installDir, folders).Scan({}, scan);
  std::map<fs::path, std::vector<const DiskFile*>> rowsByFile;
  for (const DiskFile& row : scan.rows) {
    const std::optional<fs::path> host = platform::toHostPath(row.Path());
    ASSERT_TRUE(host) << row.Path();
    rowsByFile[fs::canonical(*host)].push_back(&row);
  }
  const auto& homeRows = rowsByFile[fs::canonical(home / "setup.log")];
  ASSERT_EQ(homeRows.size(), 1u);
  EXPECT_EQ(homeRows[0]->backupMark, 1);
  const auto& tempRows = rowsByFile[fs::canonical(tempFile)];
  ASSERT_EQ(tempRows.size(), 1u);
  EXPECT_EQ(tempRows[0]->backupMark, 0);
  for (const auto& [file, rows] : rowsByFile) EXPECT_EQ(rows.size(), 1u) << file;

  // Every row goes, as a user ticking all would have it: the machine must still start programs.
  DiskRecorder clean;
  DiskCleaner(installDir, folders).Clean(scan.rows, false, {}, clean);
  EXPECT_EQ(clean.summary.failed, 0u);
  EXPECT_EQ(clean.summary.keptWithoutBackup, 0u);
  EXPECT_FALSE(fs::exists(home / "setup.log"));
  EXPECT_FALSE(fs::exists(tempFile));
  for (const std::string& link : moved)
    EXPECT_TRUE(fs::is_symlink(prefix.onDriveC("users/" + prefix.userName() + "/" + link))) << link;
  EXPECT_TRUE(testsupport::wineStarts(prefix.root()));
}

}  // namespace
}  // namespace cleaning_tests
