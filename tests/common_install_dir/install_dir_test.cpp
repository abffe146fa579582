/*
 * InstallDirFromProgramPath keeps everything before the program's last backslash, and a bare file
 * name gives an empty folder.
 */
#include "common/install_dir.h"

#include <gtest/gtest.h>

TEST(InstallDir, ProgramFolderWithoutTrailingBackslash) {
  EXPECT_EQ(common::InstallDirFromProgramPath("C:\\X\\tunedesk.exe"), "C:\\X");
  EXPECT_EQ(common::InstallDirFromProgramPath("C:\\Program Files\\Teskarun\\tunedesk.exe"),
            "C:\\Program Files\\Teskarun");
  EXPECT_EQ(common::InstallDirFromProgramPath("tunedesk.exe"), "");
}
