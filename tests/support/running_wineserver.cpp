/*
 * Makes a prefix look as if a wineserver ran on it: a helper started in the background takes the
 * lock file's lock, creates a ready file once it holds it and lets go when a release file appears.
 * The first constructor also builds the per-user folder layout the platform's lookup inspects, and
 * Stop removes what that constructor made.
 */
#include "tests/support/running_wineserver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/hive_wineserver.h"
#include "tests/support/peer_process.h"
#include "tests/support/shell_quoted.h"

namespace testsupport {

namespace fs = std::filesystem;

fs::path WineserverFolder(const fs::path& top, const fs::path& prefix) {
  struct stat status {};
  EXPECT_EQ(::stat(prefix.c_str(), &status), 0) << prefix;
  char serverName[64];
  // The device and inode go in as hex; if stat failed, the test is already marked failed and the
  // zeroed status gives server-0-0.
  std::snprintf(serverName, sizeof serverName, "server-%llx-%llx", static_cast<unsigned long long>(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  return top / serverName;
}

fs::path MakeOwnWineserverFolder(const fs::path& prefix, const std::string& topName) {
  const char* configured = std::getenv("TMPDIR");
  const fs::path folder =
      WineserverFolder(fs::path(configured && *configured == '/' ? configured : "/tmp") / topName, prefix);
  fs::create_directories(folder);
  writeFile(prefix / "wineserver", topName);
  return folder;
}

RunningWineserver::RunningWineserver(const fs::path& prefix, const std::string& helperProgram) : prefix_(prefix) {
  const fs::path lock = MakeOwnWineserverFolder(prefix, "wine-standin-" + scratch_.path().filename().string()) / "lock";
  // serverTop_ is the parent of the server folder and is set only here, so Stop deletes folders
  // only when this object made them.
  serverTop_ = lock.parent_path().parent_path();
  HoldLock(lock, helperProgram);
}

RunningWineserver::RunningWineserver(const fs::path& prefix, const std::string& helperProgram, const fs::path& lockFile)
    : prefix_(prefix) {
  HoldLock(lockFile, helperProgram);
}

void RunningWineserver::HoldLock(const fs::path& lock, const std::string& helperProgram) {
  if (!fs::exists(lock)) writeFile(lock, "");
  const std::string command = ShellQuoted(helperProgram) + " hold-lock " + ShellQuoted(lock.string()) + " " +
                              ShellQuoted((scratch_ / "ready").string()) + " " +
                              ShellQuoted((scratch_ / "release").string()) + " &";
  // The trailing & lets the shell return at once while the helper keeps the lock; waiting for the
  // ready file ensures the lock is held before the test goes on.
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(eventually([&] { return fs::exists(scratch_ / "ready"); }));
}

RunningWineserver::~RunningWineserver() { Stop(); }

void RunningWineserver::Stop() {
  if (stopped_) return;
  stopped_ = true;
  writeFile(scratch_ / "release", "");
  EXPECT_TRUE(eventually([&] { return !platform::hive::runningWineserverLock(prefix_); }));
  if (serverTop_.empty()) return;
  std::error_code ignored;
  fs::remove_all(serverTop_, ignored);
  fs::remove(prefix_ / "wineserver", ignored);
}

}  // namespace testsupport
