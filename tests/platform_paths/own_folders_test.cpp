// The user's own folders on a prefix laid out as Wine lays it out: Desktop, Documents... are links to
// the user's host folders. Such a link is that folder: paths go through it, listings show it as a
// folder and enter it, links inside it that leave it stay closed, and the link itself never goes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "platform/files.h"
#include "platform/links.h"
#include "platform/machine_bounds.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/well_known_keys.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::PathFault;

void writeHostFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string hostText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names(const std::vector<platform::FindData>& entries) {
  std::vector<std::string> found;
  for (const auto& entry : entries) found.push_back(entry.name);
  return found;
}

class OwnFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeHostFile(desktopHost() / "notes.txt", "on the desktop");
    writeHostFile(home.path() / "Documents" / "letter.txt", "a letter");
    writeHostFile(elsewhere.path() / "secret.txt", "not the user's folder");
    writeHostFile(prefix.onDriveC(profile() + "/plain.txt"), "a plain file");
    // A link inside the user's folder that stays in it, and one that leaves it.
    fs::create_directories(desktopHost() / "real");
    writeHostFile(desktopHost() / "real" / "inner.txt", "inner");
    fs::create_directory_symlink("real", desktopHost() / "alias");
    fs::create_directory_symlink(elsewhere.path(), desktopHost() / "escape");
    // Wine's layout: the profile's folders are links to the user's host folders.
    linkProfileFolder("Desktop", desktopHost());
    linkProfileFolder("Documents", home.path() / "Documents");
    // A link that leaves the drive but is no shell folder of the user.
    fs::create_directory_symlink(elsewhere.path(), prefix.onDriveC(profile() + "/Links-out"));
  }

  std::string profile() const { return "users/" + prefix.userName(); }
  std::string windowsProfile() const { return "C:\\users\\" + prefix.userName(); }
  fs::path desktopHost() const { return home.path() / "Desktop"; }

  void linkProfileFolder(const std::string& name, const fs::path& target) {
    const fs::path link = prefix.onDriveC(profile() + "/" + name);
    fs::remove_all(link);
    fs::create_directory_symlink(target, link);
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder home;
  testsupport::ScratchFolder elsewhere;
};

TEST_F(OwnFoldersTest, PathsGoThroughTheLinkOfAUsersOwnFolderButNotThroughLinksLeavingIt) {
  const std::string desktop = windowsProfile() + "\\Desktop";
  struct Case {
    std::string windows;
    PathFault fault;
    fs::path host;  // when it maps
  } cases[] = {
      {desktop + "\\notes.txt", PathFault::None, prefix.onDriveC(profile() + "/Desktop/notes.txt")},
      {windowsProfile() + "\\DESKTOP\\Notes.TXT", PathFault::None, prefix.onDriveC(profile() + "/Desktop/notes.txt")},
      {windowsProfile() + "\\Documents\\letter.txt", PathFault::None,
       prefix.onDriveC(profile() + "/Documents/letter.txt")},
      {desktop + "\\alias\\inner.txt", PathFault::None, prefix.onDriveC(profile() + "/Desktop/alias/inner.txt")},
      {desktop + "\\escape\\secret.txt", PathFault::ThroughForeignLink, {}},
      {windowsProfile() + "\\Links-out\\secret.txt", PathFault::ThroughForeignLink, {}},
  };
  for (const auto& c : cases) {
    const platform::PathResolution resolution = platform::resolveWindowsPath(c.windows);
    EXPECT_EQ(resolution.fault, c.fault) << c.windows;
    if (c.fault == PathFault::None) EXPECT_EQ(resolution.hostPath, c.host) << c.windows;
  }
  EXPECT_EQ(platform::readWholeFile(desktop + "\\notes.txt"), "on the desktop");
  EXPECT_EQ(platform::readWholeFile(desktop + "\\alias\\inner.txt"), "inner");
  EXPECT_FALSE(platform::readWholeFile(desktop + "\\escape\\secret.txt"));

  EXPECT_EQ(platform::entryKind(desktop), EntryKind::ShellFolder);
  EXPECT_EQ(platform::entryKind(windowsProfile() + "\\Links-out"), EntryKind::Link);
  EXPECT_EQ(platform::entryKind(desktop + "\\escape"), EntryKind::Link);
  EXPECT_EQ(platform::shellFolderTarget(desktop), desktopHost());
  EXPECT_FALSE(platform::shellFolderTarget(windowsProfile() + "\\Links-out"));
}

TEST_F(OwnFoldersTest, ListingsShowTheUsersFolderAsAFolderAndEnterIt) {
  std::map<std::string, uint32_t> profileEntries;
  for (const auto& entry : platform::findFiles(windowsProfile() + "\\*.*"))
    profileEntries[entry.name] = entry.attributes;
  EXPECT_EQ(profileEntries["Desktop"], platform::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(profileEntries["Documents"], platform::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(profileEntries["Links-out"] & platform::FILE_ATTRIBUTE_REPARSE_POINT);

  std::map<std::string, uint32_t> desktopEntries;
  for (const auto& entry : platform::findFiles(windowsProfile() + "\\Desktop\\*.*"))
    desktopEntries[entry.name] = entry.attributes;
  EXPECT_EQ(names(platform::findFiles(windowsProfile() + "\\Desktop\\*.*")),
            (std::vector<std::string>{"alias", "escape", "notes.txt", "real"}));
  EXPECT_FALSE(desktopEntries["alias"] & platform::FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(desktopEntries["escape"] & platform::FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_FALSE(desktopEntries["notes.txt"] & platform::FILE_ATTRIBUTE_DIRECTORY);

  // A link below the user's folder that stays in it is reached where it lies, through the same link.
  const auto reached = platform::reachFile(windowsProfile() + "\\Desktop\\alias\\inner.txt");
  ASSERT_TRUE(reached);
  EXPECT_EQ(reached->finalPath, windowsProfile() + "\\Desktop\\real\\inner.txt");
  const auto direct = platform::reachFile(windowsProfile() + "\\Desktop\\notes.txt");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->finalPath, "");
}

TEST_F(OwnFoldersTest, TheLinkItselfNeverGoesWhileTheFilesBelowItDo) {
  const std::string desktop = windowsProfile() + "\\Desktop";
  const fs::path link = prefix.onDriveC(profile() + "/Desktop");
  struct Case {
    const char* what;
    std::function<bool()> change;
  } cases[] = {
      {"deleteLink", [&] { return platform::deleteLink(desktop); }},
      {"removeDirectory", [&] { return platform::removeDirectory(desktop); }},
      {"deleteFile", [&] { return platform::deleteFile(desktop); }},
      {"moveFile away", [&] { return platform::moveFile(desktop, windowsProfile() + "\\Moved"); }},
      {"moveFile over", [&] { return platform::moveFile(windowsProfile() + "\\plain.txt", desktop, true); }},
      {"shellDelete", [&] { return platform::shellDelete(desktop, platform::ShellDelete::Permanently) == 0; }},
      {"recycle", [&] { return platform::shellDelete(desktop, platform::ShellDelete::ToRecycleBin) == 0; }},
      {"shellDelete of the profile",
       [&] { return platform::shellDelete(windowsProfile(), platform::ShellDelete::Permanently) == 0; }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.change()) << c.what;
    EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    EXPECT_EQ(fs::read_symlink(link), desktopHost()) << c.what;
    EXPECT_EQ(hostText(desktopHost() / "notes.txt"), "on the desktop") << c.what;
  }
  EXPECT_EQ(platform::deleteLink(desktop) ? 0 : platform::lastError(), platform::ERROR_ACCESS_DENIED);

  // A file below the user's folder is the user's to delete, and a link leaving it stays a link.
  EXPECT_TRUE(platform::deleteFile(desktop + "\\notes.txt"));
  EXPECT_FALSE(fs::exists(desktopHost() / "notes.txt"));
  EXPECT_TRUE(platform::deleteLink(desktop + "\\escape"));
  EXPECT_EQ(hostText(elsewhere.path() / "secret.txt"), "not the user's folder");
}

TEST_F(OwnFoldersTest, OnlyTheFoldersTheRegistryNamesAreFollowedAndNeverTheHostsRoot) {
  const std::string desktop = windowsProfile() + "\\Desktop";
  // The value names another folder: the link at the old place is a link leaving the drive again.
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, platform::keys::kUserShellFolders, "Desktop",
                                     "C:\\users\\Public\\Desktop"),
            platform::ERROR_SUCCESS);
  EXPECT_EQ(platform::resolveWindowsPath(desktop + "\\notes.txt").fault, PathFault::ThroughForeignLink);
  EXPECT_EQ(platform::entryKind(desktop), EntryKind::Link);
  EXPECT_EQ(platform::resolveWindowsPath(windowsProfile() + "\\Documents\\letter.txt").fault, PathFault::None);

  // A user's folder linked to the host's whole root is no folder of the user.
  linkProfileFolder("Documents", "/");
  EXPECT_EQ(platform::resolveWindowsPath(windowsProfile() + "\\Documents\\etc").fault, PathFault::ThroughForeignLink);
  EXPECT_EQ(platform::entryKind(windowsProfile() + "\\Documents"), EntryKind::Link);
}

TEST_F(OwnFoldersTest, TheUsersFolderHoldingThePrefixDoesNotLeadIntoTheMachineASecondTime) {
  // Wine links the folders to the home itself when the host has none of its own, and the home
  // usually holds the prefix.
  linkProfileFolder("Documents", prefix.root().parent_path());
  const std::string documents = windowsProfile() + "\\Documents";
  std::map<std::string, uint32_t> entries;
  for (const auto& entry : platform::findFiles(documents + "\\*.*")) entries[entry.name] = entry.attributes;
  ASSERT_TRUE(entries.count("prefix"));
  EXPECT_TRUE(entries["prefix"] & platform::FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(platform::resolveWindowsPath(documents + "\\prefix\\system.reg").fault, PathFault::ThroughForeignLink);
  EXPECT_FALSE(platform::toHostPath(documents + "\\prefix\\drive_c\\windows"));
}

TEST_F(OwnFoldersTest, TheMachineHoldsWhatLiesBelowTheUsersFoldersButNotTheSameFilesThroughZ) {
  const platform::MachineBounds bounds = platform::MachineBounds::current();
  const std::string hostDesktop = "Z:" + desktopHost().string();
  EXPECT_TRUE(bounds.containsWindowsPath(windowsProfile() + "\\Desktop\\notes.txt"));
  EXPECT_FALSE(bounds.containsWindowsPath(hostDesktop + "/notes.txt"));
  EXPECT_FALSE(bounds.containsWindowsPath(windowsProfile() + "\\Desktop\\escape\\secret.txt"));

  struct Case {
    std::string folder;
    bool owned;
  } cases[] = {
      {windowsProfile() + "\\Temp", true},
      {windowsProfile() + "\\Desktop\\real", true},
      {windowsProfile() + "\\Desktop", true},
      {"C:\\windows\\temp", true},
      {"C:\\", false},
      {hostDesktop, false},
      {"Z:\\tmp", false},
      {windowsProfile() + "\\Links-out", false},
      {windowsProfile() + "\\Desktop\\escape", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bounds.ownsFolder(c.folder), c.owned) << c.folder;
}

}  // namespace
