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
  std::snprintf(serverName, sizeof serverName, "server-%llx-%llx", static_cast<unsigned long long>(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  return top / serverName;
}

RunningWineserver::RunningWineserver(const fs::path& prefix, const std::string& helperProgram) : prefix_(prefix) {
  serverTop_ = fs::path("/tmp") / ("wine-standin-" + scratch_.path().filename().string());
  const fs::path lock = WineserverFolder(serverTop_, prefix) / "lock";
  fs::create_directories(lock.parent_path());
  writeFile(lock, "");
  const std::string command = ShellQuoted(helperProgram) + " hold-lock " + ShellQuoted(lock.string()) + " " +
                              ShellQuoted((scratch_ / "ready").string()) + " " +
                              ShellQuoted((scratch_ / "release").string()) + " &";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(eventually([&] { return fs::exists(scratch_ / "ready"); }));
}

RunningWineserver::~RunningWineserver() { Stop(); }

void RunningWineserver::Stop() {
  if (stopped_) return;
  stopped_ = true;
  writeFile(scratch_ / "release", "");
  EXPECT_TRUE(eventually([&] { return !platform::hive::runningWineserverLock(prefix_); }));
  std::error_code ignored;
  fs::remove_all(serverTop_, ignored);
}

}  // namespace testsupport
