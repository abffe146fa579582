// The hive files shared between processes: reloads, the lock, batches, a running wineserver and
// files that are damaged or cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "registry_fixture.h"
#include "tests/support/running_wineserver.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace platform;
using registrytest::OpenKey;
using registrytest::RegistryTest;
namespace fs = std::filesystem;

constexpr char kHeader[] =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";

bool waitForFile(const fs::path& path) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(RegistryTest, ChangesOfOtherWritersAreSeenThroughOpenHandles) {
  OpenKey key(HKEY_CURRENT_USER, "Software\\Shared");
  ASSERT_EQ(RegWriteDword(key.get(), "", "mine", 1), ERROR_SUCCESS);
  // Another program rewrites the file (as Wine or an older copy of the suite would).
  testsupport::writeFile(hivePath("user.reg"),
                         std::string(kHeader) + "\n[Software\\\\Shared] 1797080569\n\"theirs\"=dword:00000002\n");
  EXPECT_EQ(RegReadDword(key.get(), "", "theirs"), 2u);
  EXPECT_EQ(RegReadDword(key.get(), "", "mine"), std::nullopt);
  ASSERT_EQ(RegWriteDword(key.get(), "", "mine", 3), ERROR_SUCCESS);
  EXPECT_NE(hiveText("user.reg").find("\"theirs\"=dword:00000002"), std::string::npos);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 200;
  const std::string helper = REGISTRY_HELPER;
  const std::string command = "'" + helper + "' set-values first " + std::to_string(kEach) + " & first=$!; '" + helper +
                              "' set-values second " + std::to_string(kEach) +
                              " & second=$!; wait $first; a=$?; wait $second; b=$?; test $a -eq 0 -a $b -eq 0";
  ASSERT_EQ(std::system(command.c_str()), 0);
  OpenKey race(HKEY_CURRENT_USER, "Software\\Race", false, KEY_READ);
  ASSERT_EQ(race.result(), ERROR_SUCCESS);
  RegKeyInfo info{};
  ASSERT_EQ(RegQueryInfoKey(race.get(), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.values, 2u * kEach);
  for (int i = 0; i < kEach; i += 37) {
    EXPECT_EQ(RegReadDword(race.get(), "", "first" + std::to_string(i)), static_cast<uint32_t>(i));
    EXPECT_EQ(RegReadDword(race.get(), "", "second" + std::to_string(i)), static_cast<uint32_t>(i));
  }
}

TEST_F(RegistryTest, ABatchSavesOnceAtItsEnd) {
  const std::string before = fs::exists(hivePath("user.reg")) ? hiveText("user.reg") : "";
  {
    RegistryBatch batch;
    for (int i = 0; i < 50; ++i)
      ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Batch", std::to_string(i), i), 0);
    EXPECT_EQ(fs::exists(hivePath("user.reg")) ? hiveText("user.reg") : "", before);
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Batch", "49"), 49u);  // visible inside the process
    EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
  }
  EXPECT_NE(hiveText("user.reg").find("\"49\"=dword:00000031"), std::string::npos);
}

// An abandoned batch (a caller that could not record what its changes take away) leaves each hive
// file as it was; the process reads it again, keys opened before included, and writes go on.
TEST_F(RegistryTest, AnAbandonedBatchLeavesTheHivesAsTheyWere) {
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Abandoned", "kept", 1), 0);
  ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Abandoned", "kept", 2), 0);
  const std::string userBefore = hiveText("user.reg"), machineBefore = hiveText("system.reg");
  OpenKey opened(HKEY_CURRENT_USER, "Software\\Abandoned", false, KEY_READ);
  ASSERT_EQ(opened.result(), ERROR_SUCCESS);
  {
    RegistryBatch batch;
    ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Abandoned", "added", 3), 0);
    OpenKey machine(HKEY_LOCAL_MACHINE, "Software\\Abandoned", false, KEY_ALL_ACCESS);
    ASSERT_EQ(RegDeleteValue(machine.get(), "kept"), 0);
    ASSERT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Abandoned"), 0);
    batch.Abandon();
  }
  EXPECT_TRUE(hiveText("user.reg") == userBefore);
  EXPECT_TRUE(hiveText("system.reg") == machineBefore);
  EXPECT_EQ(RegReadDword(opened.get(), "", "kept"), 1u);
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Abandoned", "added"), std::nullopt);
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Abandoned", "kept"), 2u);
  ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Abandoned", "after", 4), 0);
  EXPECT_NE(hiveText("user.reg").find("\"after\"=dword:00000004"), std::string::npos);
}

TEST_F(RegistryTest, WritesAreRefusedWhileAWineserverRunsOnThePrefix) {
  testsupport::ScratchFolder scratch;
  const fs::path serverFolder =
      testsupport::MakeOwnWineserverFolder(prefix_.root(), "wine-" + scratch.path().filename().string());
  const fs::path lockFile = serverFolder / "lock";
  testsupport::writeFile(lockFile, "");

  // A lock file nobody holds is what a crashed server leaves: writing goes on.
  EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Guard", "before", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegistryWriteRefusal(), "");

  const std::string command = "'" + std::string(REGISTRY_HELPER) + "' hold-lock '" + lockFile.string() + "' '" +
                              (scratch / "ready").string() + "' '" + (scratch / "release").string() + "' &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(waitForFile(scratch / "ready"));
  const std::string before = hiveText("user.reg");
  EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Guard", "during", 1), ERROR_ACCESS_DENIED);
  EXPECT_NE(RegistryLastProblem().find("WINEPREFIX=\"" + prefix_.root().string() + "\" wineserver -k"),
            std::string::npos);
  EXPECT_NE(RegistryWriteRefusal().find("wineserver -k"), std::string::npos);
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Guard", "before"), 1u);  // reading goes on
  EXPECT_EQ(hiveText("user.reg"), before);

  testsupport::writeFile(scratch / "release", "");
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (RegWriteDword(HKEY_CURRENT_USER, "Software\\Guard", "after", 1) != ERROR_SUCCESS &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Guard", "after"), 1u);
  fs::remove_all(serverFolder.parent_path());
}

// On a machine shared by several users, /tmp holds the Wine server folders of the others, unreadable
// to this user and serving their own prefixes: none of them refuses this user's writes, however
// named, nor does a folder of this user's name that another user made.
TEST_F(RegistryTest, OnlyTheUsersOwnServerFolderCanServeItsPrefix) {
  if (::geteuid() != 0) GTEST_SKIP() << "folders of another user can only be made by root";
  constexpr uid_t kOtherUser = 4242;
  testsupport::ScratchFolder scratch;
  const std::string unique = scratch.path().filename().string();
  struct Case {
    const char* what;
    fs::path top;
    bool namedByThePrefix;
  };
  const Case cases[] = {
      {"another user's /tmp/.wine-<uid>", "/tmp/.wine-" + std::to_string(kOtherUser), false},
      {"another user's /tmp/wine-XXXXXX", "/tmp/wine-other-" + unique, false},
      {"a folder named by the prefix but made by another user", "/tmp/wine-planted-" + unique, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool topExisted = fs::exists(c.top);
    const fs::path serverFolder = testsupport::WineserverFolder(c.top, prefix_.root());
    fs::create_directories(serverFolder);
    for (const fs::path& folder : {c.top, serverFolder}) {
      ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
      fs::permissions(folder, fs::perms::owner_all);
    }
    if (c.namedByThePrefix) testsupport::writeFile(prefix_.root() / "wineserver", c.top.filename().string());
    {
      testsupport::RunningWineserver theirs(prefix_.root(), REGISTRY_HELPER, serverFolder / "lock");
      EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Shared machine", "value", 1), ERROR_SUCCESS);
      EXPECT_EQ(RegistryWriteRefusal(), "");
    }
    fs::remove(prefix_.root() / "wineserver");
    fs::remove_all(topExisted ? serverFolder : c.top);
  }
  // The user's own server, named by the prefix as Debian's Wine names it, still refuses them.
  testsupport::RunningWineserver mine(prefix_.root(), REGISTRY_HELPER);
  EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Shared machine", "value", 2), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, ADamagedHiveIsReadButNeverOverwritten) {
  const std::string damaged = std::string(kHeader) +
                              "\n[Software\\\\Kept] 1797080569\n\"good\"=dword:00000001\n"
                              "this line is damaged\n\"later\"=\"still read\"\n";
  testsupport::writeFile(hivePath("user.reg"), damaged);
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\Kept", "good"), 1u);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Kept", "later"), "still read");
  EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\Kept", "new", 1), ERROR_BADDB);
  EXPECT_NE(RegistryLastProblem().find("line 8"), std::string::npos) << RegistryLastProblem();
  EXPECT_NE(RegistryWriteRefusal().find("user.reg"), std::string::npos);
  EXPECT_EQ(hiveText("user.reg"), damaged);
  // Other hives are still written.
  EXPECT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Other", "x", 1), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AHiveThatCannotBeReadGivesErrorsAndStays) {
  fs::remove(hivePath("user.reg"));
  fs::create_directory(hivePath("user.reg"));  // present, but no file can be read there
  HKEY key;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, &key), ERROR_ACCESS_DENIED);
  EXPECT_NE(RegistryLastProblem().find("user.reg"), std::string::npos);
  EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\X", "x", 1), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(hivePath("user.reg")));

  testsupport::writeFile(hivePath("system.reg"), "not a hive at all\n");
  EXPECT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\X", "x", 1), ERROR_BADDB);
  EXPECT_EQ(hiveText("system.reg"), "not a hive at all\n");
}

TEST_F(RegistryTest, ALockThatCannotBeTakenRefusesTheChange) {
  const std::string before = fs::exists(hivePath("user.reg")) ? hiveText("user.reg") : "";
  const fs::path lock = *prefixRuntimeFolder() / kRegistryLockFolder / "user.reg.lock";
  fs::create_directories(lock.parent_path());
  fs::remove(lock);
  fs::create_directory(lock);  // the lock file cannot be opened
  EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\X", "x", 1), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(RegistryLastProblem().empty());
  EXPECT_EQ(fs::exists(hivePath("user.reg")) ? hiveText("user.reg") : "", before);
  fs::remove(lock);
  EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\X", "x", 1), ERROR_SUCCESS);
}

// The runtime folder is named after the prefix folder's inode: a new prefix may get the folder of one
// that is gone. What that one left among the registry's locks is cleared, or it could refuse every
// change of the new prefix.
TEST_F(RegistryTest, LocksLeftByAPrefixThatIsGoneDoNotHoldTheNextOne) {
  const fs::path runtime = *prefixRuntimeFolder();
  testsupport::ScratchFolder gone;
  testsupport::writeFile(runtime / "prefix", (gone / "earlier prefix").string());
  const fs::path lock = runtime / kRegistryLockFolder / "user.reg.lock";
  fs::remove(lock);
  fs::create_directories(lock);  // no lock file could be opened there
  EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\X", "x", 1), ERROR_SUCCESS) << RegistryLastProblem();
  EXPECT_TRUE(fs::is_regular_file(lock));
}

// A hive save that fails (a full disk while writing, or a failure between the written new hive and
// its rename) leaves the hive file byte for byte and drops the change; the next change is saved.
TEST_F(RegistryTest, AFailedHiveSaveLeavesTheOldHiveWhole) {
  installSampleHives();
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "kept", "before"), ERROR_SUCCESS);
  const std::string before = hiveText("system.reg");
  const auto hiveFolder = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(prefix_.root())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> filesBefore = hiveFolder();
  struct Case {
    faults::FileOperation step;
    long error;
  } cases[] = {{faults::FileOperation::Write, ERROR_DISK_FULL}, {faults::FileOperation::Commit, ERROR_WRITE_FAULT}};
  for (const Case& c : cases) {
    faults::failNext(c.step, c.error);
    EXPECT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "lost", "\"따옴표\"\n"),
              ERROR_REGISTRY_IO_FAILED);
    EXPECT_NE(RegistryLastProblem().find("system.reg"), std::string::npos) << RegistryLastProblem();
    EXPECT_TRUE(hiveText("system.reg") == before);
    EXPECT_EQ(hiveFolder(), filesBefore);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "lost"), std::nullopt);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "kept"), "before");
  }
  // A batch that fails to save at its end loses its changes the same way.
  {
    RegistryBatch batch;
    ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "one", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "two", 2), ERROR_SUCCESS);
    faults::failNext(faults::FileOperation::Commit, ERROR_WRITE_FAULT);
    EXPECT_EQ(batch.Commit(), ERROR_REGISTRY_IO_FAILED);
  }
  EXPECT_TRUE(hiveText("system.reg") == before);
  EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "one"), std::nullopt);
  faults::clearFaults();
  EXPECT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "saved", "after"), ERROR_SUCCESS);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "saved"), "after");
  EXPECT_EQ(hiveFolder(), filesBefore);
}

// Each step of a hive save failing with each error a disk or another program gives: the hive file
// is the old one byte for byte and the change is refused, or the change is saved whole.
TEST_F(RegistryTest, NoFailingStepOfAHiveSaveLosesTheHive) {
  installSampleHives();
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "kept", "before"), ERROR_SUCCESS);
  const faults::FileOperation steps[] = {faults::FileOperation::Open, faults::FileOperation::Read,
                                         faults::FileOperation::Write, faults::FileOperation::Move,
                                         faults::FileOperation::Commit};
  const long errors[] = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL};
  int round = 0;
  for (const faults::FileOperation step : steps) {
    for (const long error : errors) {
      SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)) + ", error " + std::to_string(error));
      const std::string before = hiveText("system.reg");
      const std::string name = "v" + std::to_string(++round);
      faults::failNext(step, error);
      const long result = RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", name, "'O''Brien' | \"값\"\n😀");
      faults::clearFaults();
      if (result != ERROR_SUCCESS) {
        EXPECT_TRUE(hiveText("system.reg") == before);
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", name), std::nullopt);
      } else {
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", name), "'O''Brien' | \"값\"\n😀");
      }
      EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "kept"), "before");
    }
  }
}

// A program killed between its written new hive and the rename leaves the hive as it was, and its
// lock does not outlive it: the next change is saved.
TEST_F(RegistryTest, AProgramKilledBeforeItsHiveRenameLeavesTheOldHive) {
  installSampleHives();
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "kept", "before"), ERROR_SUCCESS);
  const std::string before = hiveText("system.reg");
  EXPECT_EXIT(
      {
        faults::killAtNext(faults::FileOperation::Commit);
        RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "lost", "with the program");
        std::exit(0);  // never reached: the kill comes first
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(hiveText("system.reg") == before);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "lost"), std::nullopt);
  EXPECT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "after", "saved"), ERROR_SUCCESS);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "after"), "saved");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Teskarun", "kept"), "before");
}

}  // namespace
