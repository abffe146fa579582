/*
 * Exercises the scratch-file sweeps on a temporary machine. RemoveScratchFiles deletes the files
 * in one folder that match a wildcard in any letter case. It keeps names that begin with ntosboot
 * in any case, passes over folders and files it cannot delete, and returns how many it removed.
 * RemoveScratchFilesAtExit and RemoveScratchFilesAtStart each sweep their own set of folders, and
 * every test checks what each folder still holds afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/protected_db/working_folders.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/app_upkeep/upkeep_fixture.h"
#include "tests/support/scratch_folder.h"

namespace upkeeptest {
namespace {

namespace fs = std::filesystem;

// Collects the names of the folder's direct entries, files and subfolders alike, into a sorted set
// so a comparison ignores the order of the listing.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Each file's content is its own name, so no file is empty.
void Touch(const fs::path& folder, std::initializer_list<const char*> names) {
  for (const char* name : names) testsupport::writeFile(folder / name, name);
}

using ScratchFiles = UpkeepTest;

TEST_F(ScratchFiles, FilesBeginningWithNtosbootInAnyCaseSurvive) {
  const fs::path folder = prefix.onDriveC("scratch");
  Touch(folder, {"ntosboot.tmp", "NTOSBOOT-keep.TMP", "NtOsBoOt1.tmp", "ntosboo.tmp", "xntosboot.tmp", "a.tmp", "b.TMP",
                 "notes.txt", "ntosboot"});
  fs::create_directories(folder / "folder.tmp");
  // Of the nine names, four match *.tmp without the ntosboot prefix: ntosboo.tmp (one letter
  // short), xntosboot.tmp (prefix not at the start), a.tmp and b.TMP. The folder folder.tmp
  // matches too but is neither deleted nor counted.
  EXPECT_EQ(app::RemoveScratchFiles("C:\\scratch", "*.tmp"), 4);
  EXPECT_EQ(Names(folder), (std::set<std::string>{"ntosboot.tmp", "NTOSBOOT-keep.TMP", "NtOsBoOt1.tmp", "notes.txt",
                                                  "ntosboot", "folder.tmp"}));
}

TEST_F(ScratchFiles, AFileThatCannotBeDeletedIsPassedOver) {
  const fs::path folder = prefix.onDriveC("scratch");
  Touch(folder, {"a.gdb", "b.gdb"});
  fs::permissions(folder / "a.gdb", fs::perms::owner_read);  // read-only: DeleteFile refuses it
  // The folder may end in a backslash, the read-only file is neither deleted nor counted, and a
  // folder that does not exist yields 0.
  EXPECT_EQ(app::RemoveScratchFiles("C:\\scratch\\", "*.gdb"), 1);
  EXPECT_EQ(Names(folder), std::set<std::string>{"a.gdb"});
  EXPECT_EQ(app::RemoveScratchFiles("C:\\no such folder", "*.gdb"), 0);
}

TEST_F(ScratchFiles, AtExitEachFolderLosesItsPattern) {
  const auto cache = common::InternetCacheFolder();
  ASSERT_TRUE(cache);
  const fs::path cacheFolder = *platform::toHostPath(*cache);
  const fs::path temporaryFolder = *platform::toHostPath(platform::getTempPath());
  Touch(Installed("temp"), {"conf.gdb", "DelFile.Dat", "sysinfo.dat", "ntosboot.dat"});
  Touch(Installed("db"), {"conf.new", "TeskarunConf.xdb", "ntosboot.new"});
  Touch(cacheFolder, {"1234567890.gdb", "index.dat", "NTOSBOOT.gdb"});
  Touch(temporaryFolder, {"~abc.tmp", "keep.log", "ntosbootA.tmp"});

  // The installation's temp folder loses its three other files, db loses conf.new but not the
  // database or ntosboot.new, the cache loses its .gdb file but not index.dat, and the system
  // temporary folder loses the .tmp file but not the log.
  app::RemoveScratchFilesAtExit(installDir);
  EXPECT_EQ(Names(Installed("temp")), std::set<std::string>{"ntosboot.dat"});
  EXPECT_EQ(Names(Installed("db")), (std::set<std::string>{"TeskarunConf.xdb", "ntosboot.new"}));
  EXPECT_EQ(Names(cacheFolder), (std::set<std::string>{"index.dat", "NTOSBOOT.gdb"}));
  EXPECT_EQ(Names(temporaryFolder), (std::set<std::string>{"keep.log", "ntosbootA.tmp"}));
}

TEST_F(ScratchFiles, AtStartOnlyTheCacheCopiesGo) {
  const fs::path cacheFolder = *platform::toHostPath(*common::InternetCacheFolder());
  Touch(cacheFolder, {"1234567890.gdb", "ntosboot.gdb", "page.htm"});
  Touch(Installed("temp"), {"conf.gdb"});
  // The start sweep takes only the cache's .gdb file, and conf.gdb, which the exit sweep would
  // remove, stays.
  app::RemoveScratchFilesAtStart();
  EXPECT_EQ(Names(cacheFolder), (std::set<std::string>{"ntosboot.gdb", "page.htm"}));
  EXPECT_EQ(Names(Installed("temp")), std::set<std::string>{"conf.gdb"});
}

}  // namespace
}  // namespace upkeeptest
