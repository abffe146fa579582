// Hive files and their locks as a hostile machine may hold them: keys nested far deeper than Windows
// allows (made by other tools, or by versions that did not keep to the limit), or no regular file
// at all where a hive or a lock should be.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/messages.h"
#include "platform/registry.h"
#include "tests/support/running_wineserver.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

using namespace platform;

constexpr int kLevels = 60000;

std::string DeepPath(const char* separator) {
  std::string path = "Software";
  for (int i = 0; i < kLevels; ++i) path += std::string(separator) + "k";
  return path;
}

TEST(DeepHive, LoadsChangesSavesAndRemovesKeysFarBelowTheLimit) {
  testsupport::TemporaryPrefix prefix;
  const auto userHive = prefix.root() / "user.reg";
  testsupport::writeFile(userHive,
                         "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
                         "\n#arch=win64\n\n[" +
                             DeepPath("\\\\") + "] 1\n\"v\"=\"deep\"\n");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, DeepPath("\\"), "v"), "deep");

  // Any later change saves the whole hive, the deep key with it.
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Other", "w", "shallow"), ERROR_SUCCESS);
  const std::string saved = testsupport::readFile(userHive);
  EXPECT_NE(saved.find("[" + DeepPath("\\\\") + "]"), std::string::npos);
  EXPECT_NE(saved.find("\"w\"=\"shallow\""), std::string::npos);

  ASSERT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\k"), ERROR_SUCCESS);
  EXPECT_EQ(testsupport::readFile(userHive).find("\\\\k\\\\k"), std::string::npos);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Other", "w"), "shallow");
}

// A FIFO or a folder where a hive should be is refused at once, never waited on, and stays what
// it is.
TEST(HostileHive, AHiveThatIsNoRegularFileIsRefusedNotWaitedOn) {
  testsupport::TemporaryPrefix prefix;
  const auto userHive = prefix.root() / "user.reg";
  for (const char* what : {"FIFO", "folder"}) {
    std::filesystem::remove_all(userHive);
    if (std::string(what) == "FIFO")
      ASSERT_EQ(::mkfifo(userHive.c_str(), 0600), 0);
    else
      std::filesystem::create_directory(userHive);
    EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, "Environment", "TEMP")) << what;
    EXPECT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\X", "v", "x"), ERROR_ACCESS_DENIED) << what;
    EXPECT_NE(RegistryLastProblem().find("not a regular file"), std::string::npos) << RegistryLastProblem();
    EXPECT_EQ(std::filesystem::is_fifo(userHive), std::string(what) == "FIFO") << what;
  }
  // The machine's own hive still answers.
  EXPECT_TRUE(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot"));
}

// The locks a change looks at: a FIFO in the place of the hive's own lock refuses the change with a
// reason; one in the place of a wineserver's lock (in /tmp, where anyone may make one) is no
// server's lock, and the change is made. Neither is waited on.
TEST(HostileHive, AFifoInPlaceOfALockIsNeverWaitedOn) {
  testsupport::TemporaryPrefix prefix;
  namespace fs = std::filesystem;
  const fs::path hiveLock = *prefixRuntimeFolder() / kRegistryLockFolder / "user.reg.lock";
  fs::create_directories(hiveLock.parent_path());
  fs::remove(hiveLock);
  ASSERT_EQ(::mkfifo(hiveLock.c_str(), 0600), 0);
  EXPECT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\X", "v", "x"), ERROR_ACCESS_DENIED);
  EXPECT_NE(RegistryLastProblem().find("not a regular file"), std::string::npos) << RegistryLastProblem();
  EXPECT_TRUE(fs::is_fifo(hiveLock));
  fs::remove(hiveLock);

  testsupport::ScratchFolder scratch;
  const fs::path serverFolder =
      testsupport::MakeOwnWineserverFolder(prefix.root(), "wine-" + scratch.path().filename().string());
  ASSERT_EQ(::mkfifo((serverFolder / "lock").c_str(), 0600), 0);
  EXPECT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\X", "v", "x"), ERROR_SUCCESS) << RegistryLastProblem();
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\X", "v"), "x");
  fs::remove_all(serverFolder.parent_path());
}

}  // namespace
