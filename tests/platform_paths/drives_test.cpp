/*
 * Tests the drive functions against a prefix's dosdevices folder, where each letter link such as
 * "c:" points to that drive's host folder. The tests cover which letters exist and their bitmask,
 * and how getDriveType picks a type from Wine's Drives registry values, or from where the link
 * leads when no known value is set. The last test changes the links and the folders between two
 * look-ups each and shows that driveRoot, although it remembers results, always reports the
 * current target.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/registry.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

TEST(Drives, LettersAndTypesComeFromDosdevices) {
  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder elsewhere;
  const fs::path devices = prefix.root() / "dosdevices";
  fs::create_directories(prefix.root() / "floppy");
  fs::create_directory_symlink("../floppy", devices / "a:");
  fs::create_directory_symlink(elsewhere.path(), devices / "n:");
  fs::create_directory_symlink("../missing", devices / "m:");  // a target that is gone: no drive
  fs::create_symlink("/dev/null", devices / "com1");           // not a drive letter

  // C: and Z: appear without being linked here, so the prefix supplies them, while the dangling m:
  // and the non-letter com1 are left out.
  EXPECT_EQ(getLogicalDriveStrings(), (std::vector<std::string>{"A:\\", "C:\\", "N:\\", "Z:\\"}));
  // Each drive sets bit n for the letter 'A' + n, so A, C, N and Z give bits 0, 2, 13 and 25.
  EXPECT_EQ(getLogicalDrives(), (1u << 0) | (1u << 2) | (1u << 13) | (1u << 25));
  struct Case {
    const char* root;
    uint32_t type;
  } cases[] = {
      {"C:\\", DRIVE_FIXED},       {"c:", DRIVE_FIXED},         {"c", DRIVE_FIXED},
      {"A:\\", DRIVE_REMOVABLE},   {"N:\\", DRIVE_REMOTE},      {"Z:\\", DRIVE_REMOTE},
      {"M:\\", DRIVE_NO_ROOT_DIR}, {"Q:\\", DRIVE_NO_ROOT_DIR}, {"C:\\windows", DRIVE_NO_ROOT_DIR},
      {"", DRIVE_NO_ROOT_DIR},
  };
  // A root may be written as "C:\\", "c:" or "c", a subfolder is not a root, and a missing or
  // dangling letter gives DRIVE_NO_ROOT_DIR.
  for (const auto& c : cases) EXPECT_EQ(getDriveType(c.root), c.type) << c.root;
  // driveRoot returns the canonical host folder, and nullopt for a letter whose link is dangling.
  EXPECT_EQ(driveRoot('c'), fs::canonical(prefix.driveC()));
  EXPECT_FALSE(driveRoot('m'));
}

TEST(Drives, WinesDriveSettingsDecideTheType) {
  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder elsewhere;
  fs::create_directory_symlink(elsewhere.path(), prefix.root() / "dosdevices" / "e:");
  const std::string drives = "Software\\Wine\\Drives";
  // The registry values take precedence over the link rule: "hd" gives a fixed drive, "CDROM" a CD
  // drive and "network" a remote one, even for C:.
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, drives, "z:", "hd"), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, drives, "e:", "CDROM"), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, drives, "c:", "network"), ERROR_SUCCESS);
  EXPECT_EQ(getDriveType("Z:\\"), DRIVE_FIXED);
  EXPECT_EQ(getDriveType("E:\\"), DRIVE_CDROM);
  EXPECT_EQ(getDriveType("C:\\"), DRIVE_REMOTE);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, drives, "c:", "something else"), ERROR_SUCCESS);
  EXPECT_EQ(getDriveType("C:\\"), DRIVE_FIXED);  // an unknown setting leaves Wine's rule
}

// A drive's folder is remembered by the process, yet each change of dosdevices or of the folders
// its link passes through is seen by the next look-up, as if nothing were remembered.
TEST(Drives, TheDrivesFolderFollowsEveryChangeOfItsLink) {
  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder elsewhere;
  const fs::path root = prefix.root(), entry = root / "dosdevices" / "d:";
  for (const char* folder : {"one", "two"}) fs::create_directories(root / folder);
  // Replaces the d: link with one pointing at the given target, which may be relative to
  // dosdevices or absolute.
  const auto relink = [&](const fs::path& target) {
    fs::remove(entry);
    fs::create_directory_symlink(target, entry);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::optional<fs::path> folder;  // relative to the prefix, or absolute
    uint32_t type;
  };
  const Step steps[] = {
      {"the first link", [&] { relink("../one"); }, "one", DRIVE_FIXED},
      {"another folder", [&] { relink("../two"); }, "two", DRIVE_FIXED},
      {"a chain of links",
       [&] {
         fs::create_directory_symlink("one", root / "hop");
         relink("../hop");
       },
       "one", DRIVE_FIXED},
      {"a folder of the chain swapped for a link out of the prefix",
       [&] {
         fs::rename(root / "one", root / "one.moved");
         fs::create_directory_symlink(elsewhere.path(), root / "one");
       },
       fs::canonical(elsewhere.path()), DRIVE_REMOTE},
      {"the same folder under a new name, its old name a link to it",
       [&] {
         relink("../two");
         // The root is looked up here, and so remembered, before the folder is renamed, so the
         // step shows that the remembered result is not reused afterwards.
         EXPECT_EQ(driveRoot('d'), fs::canonical(root / "two"));
         fs::rename(root / "two", root / "three");
         fs::create_directory_symlink("three", root / "two");
       },
       "three", DRIVE_FIXED},
      {"a link to a file",
       [&] {
         testsupport::writeFile(root / "a file", "");
         relink("../a file");
       },
       std::nullopt, DRIVE_NO_ROOT_DIR},
      {"a link to itself", [&] { relink("d:"); }, std::nullopt, DRIVE_NO_ROOT_DIR},
      {"no link", [&] { fs::remove(entry); }, std::nullopt, DRIVE_NO_ROOT_DIR},
      {"a link again", [&] { relink(fs::canonical(root / "three")); }, "three", DRIVE_FIXED},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    for (int time = 0; time < 2; ++time) {  // looked up afresh, then remembered
      const std::optional<fs::path> folder = driveRoot('d');
      if (step.folder) {
        // A relative expected folder is taken from the prefix root, and both sides are canonical
        // so that symlinks along the way do not spoil the comparison.
        EXPECT_EQ(folder, fs::canonical(step.folder->is_absolute() ? *step.folder : root / *step.folder));
      } else {
        EXPECT_EQ(folder, std::nullopt);
      }
      // The type follows the target: a folder outside the prefix counts as DRIVE_REMOTE, and with
      // no usable folder the result is DRIVE_NO_ROOT_DIR.
      EXPECT_EQ(getDriveType("D:"), step.type);
    }
  }
}

}  // namespace
