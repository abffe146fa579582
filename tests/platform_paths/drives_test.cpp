#include "platform/drives.h"

#include <gtest/gtest.h>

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

  EXPECT_EQ(getLogicalDriveStrings(), (std::vector<std::string>{"A:\\", "C:\\", "N:\\", "Z:\\"}));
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
  for (const auto& c : cases) EXPECT_EQ(getDriveType(c.root), c.type) << c.root;
  EXPECT_EQ(driveRoot('c'), fs::canonical(prefix.driveC()));
  EXPECT_FALSE(driveRoot('m'));
}

TEST(Drives, WinesDriveSettingsDecideTheType) {
  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder elsewhere;
  fs::create_directory_symlink(elsewhere.path(), prefix.root() / "dosdevices" / "e:");
  const std::string drives = "Software\\Wine\\Drives";
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, drives, "z:", "hd"), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, drives, "e:", "CDROM"), ERROR_SUCCESS);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, drives, "c:", "network"), ERROR_SUCCESS);
  EXPECT_EQ(getDriveType("Z:\\"), DRIVE_FIXED);
  EXPECT_EQ(getDriveType("E:\\"), DRIVE_CDROM);
  EXPECT_EQ(getDriveType("C:\\"), DRIVE_REMOTE);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, drives, "c:", "something else"), ERROR_SUCCESS);
  EXPECT_EQ(getDriveType("C:\\"), DRIVE_FIXED);  // an unknown setting leaves Wine's rule
}

}  // namespace
