// Real-time protection: files reported by the filter driver scanned by the real engine, detections
// to the alarm dialog, the clean set, the worker's retries, the driver's start, the loader's boxes.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include <unistd.h>

#include "common/message_box.h"
#include "common/protected_db/working_copies.h"
#include "platform/files.h"
#include "tests/sentinel_protection/protection_machine.h"
#include "tests/support/running_wineserver.h"
#include "tests/support/shell_quoted.h"

namespace sentineltest {
namespace {

using testsupport::eventually;
using Detection = RecordingAlarm::Detection;

class ProtectionTest : public ProtectionMachine {
 protected:
  // Counts the scans of each path.
  void CountScans(sentinel::FilterService& service) {
    service.SetScanListener([this](const std::string& path, const virus::ScanOutcome&) {
      std::lock_guard lock(scansMutex_);
      ++scans_[path];
    });
  }
  int Scans(const std::string& path) {
    std::lock_guard lock(scansMutex_);
    return scans_[path];
  }

 private:
  std::mutex scansMutex_;
  std::map<std::string, int> scans_;
};

TEST_F(ProtectionTest, AnInfectedFileWrittenIntoTheMachineReachesTheAlarm) {
  platform::registerFilterDriver("eFilter");
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  service.Start("");
  ASSERT_TRUE(eventually([] { return platform::filterDriverStatus().initialWalkDone; }));
  EXPECT_EQ(alarm.Opened(), 1);

  const std::string path = "C:\\users\\kim\\Downloads\\새 폴더\\invoice (March) 'final'.pdf.exe";
  Write(path, Infected());
  Write("C:\\users\\kim\\clean.txt", "nothing here");
  ASSERT_TRUE(eventually([&] { return !alarm.Detections().empty(); }));
  EXPECT_EQ(alarm.Detections(), (std::vector<Detection>{{kVirusName, path}}));

  service.Stop();
  EXPECT_FALSE(service.Running());
  EXPECT_EQ(alarm.Closed(), 1);
  uint32_t state = 0;
  ASSERT_EQ(platform::queryServiceState("eFilter", &state), platform::ERROR_SUCCESS);
  EXPECT_EQ(state, platform::SERVICE_STOPPED);
  EXPECT_TRUE(notices.Boxes().empty());
}

TEST_F(ProtectionTest, AFileWrittenAgainAfterItWasFoundCleanIsScannedAgain) {
  platform::registerFilterDriver("eFilter");
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  CountScans(service);
  service.Start("");
  ASSERT_TRUE(eventually([] { return platform::filterDriverStatus().initialWalkDone; }));
  Write("C:\\data\\report.doc", "a clean draft");
  ASSERT_TRUE(eventually([&] { return Scans("C:\\data\\report.doc") == 1; }));
  Write("C:\\data\\report.doc", Infected());
  ASSERT_TRUE(eventually([&] { return !alarm.Detections().empty(); }));
  EXPECT_EQ(alarm.Detections(), (std::vector<Detection>{{kVirusName, "C:\\data\\report.doc"}}));
}

TEST_F(ProtectionTest, ACleanFileReportedAThousandTimesIsScannedOnceUntilTheSetOverflows) {
  auto script = UseScriptedDriver();
  Write("C:\\clean.txt", "clean");
  std::vector<std::string> same(1000, "C:\\clean.txt");
  Feed(script, same);
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  CountScans(service);
  service.Start("");
  // 300 more distinct clean paths keep it in the set (the set is emptied once it holds more than 300).
  std::vector<std::string> others;
  for (int i = 0; i < 299; ++i) {
    others.push_back("C:\\other\\" + std::to_string(i) + ".txt");
    Write(others.back(), "clean");
  }
  Feed(script, others);
  Feed(script, same);
  ASSERT_TRUE(eventually([&] { return Scans("C:\\other\\298.txt") == 1; }));
  Feed(script, {"C:\\clean.txt", "C:\\end.txt"});
  Write("C:\\end.txt", "clean");
  ASSERT_TRUE(eventually([&] { return Scans("C:\\end.txt") == 1; }));
  EXPECT_EQ(Scans("C:\\clean.txt"), 1);
  // Now past 300: the set starts again, and the file is scanned once more.
  std::vector<std::string> more{"C:\\one more.txt", "C:\\clean.txt", "C:\\end 2.txt"};
  Write("C:\\one more.txt", "clean");
  Write("C:\\end 2.txt", "clean");
  Feed(script, more);
  ASSERT_TRUE(eventually([&] { return Scans("C:\\end 2.txt") == 1; }));
  EXPECT_EQ(Scans("C:\\clean.txt"), 2);
  EXPECT_TRUE(alarm.Detections().empty());
}

TEST_F(ProtectionTest, AnInfectedFileReportedTwiceIsListedTwice) {
  auto script = UseScriptedDriver();
  Write("C:\\bad.exe", Infected());
  Feed(script, {"C:\\bad.exe", "", "C:\\bad.exe"});
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  service.Start("");
  ASSERT_TRUE(eventually([&] { return alarm.Detections().size() == 2; }));
  EXPECT_EQ(alarm.Detections(), (std::vector<Detection>(2, {kVirusName, "C:\\bad.exe"})));
}

TEST_F(ProtectionTest, WhatIsNoFileOrIsGoneDoesNotHoldUpTheWorker) {
  auto script = UseScriptedDriver();
  ASSERT_EQ(std::system(("mkfifo " + testsupport::ShellQuoted(Host("C:\\").string() + "/pipe.exe")).c_str()), 0);
  fs::create_directories(Host("C:\\folder.exe"));
  Write("C:\\bad.exe", Infected());
  Feed(script,
       {"C:\\pipe.exe", "C:\\gone.exe", "C:\\folder.exe", "relative.exe", "C:\\no\\such\\folder.exe", "C:\\bad.exe"});
  sentinel::FilterTiming timing = FastTiming();
  // Were any of them waited for, the detection behind them would not come within the patience.
  timing.openRetryPause = std::chrono::minutes(10);
  sentinel::FilterService service(kInstallDir, alarm, notices, timing);
  service.Start("");
  ASSERT_TRUE(eventually([&] { return !alarm.Detections().empty(); }));
  EXPECT_EQ(alarm.Detections(), (std::vector<Detection>{{kVirusName, "C:\\bad.exe"}}));
}

TEST_F(ProtectionTest, AFileHeldByAnotherProgramIsTriedTwentyOneTimesAndNotRememberedAsClean) {
  auto script = UseScriptedDriver();
  Write("C:\\held.exe", Infected());
  platform::FileOpenOptions exclusive;
  exclusive.exclusive = true;
  auto holder =
      platform::File::open("C:\\held.exe", platform::File::Read, platform::File::Disposition::OpenExisting, exclusive);
  ASSERT_TRUE(holder);
  Feed(script, {"C:\\held.exe"});
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  std::atomic<int> verdicts{0};
  service.SetScanListener([&](const std::string& path, const virus::ScanOutcome& outcome) {
    if (path != "C:\\held.exe" || verdicts++ > 0) return;
    // Never opened: not scanned, which is no clean verdict.
    EXPECT_EQ(outcome.verdict, virus::ScanVerdict::Error);
  });
  service.Start("");
  ASSERT_TRUE(eventually([&] { return verdicts == 1; }));
  // Reported again unchanged once it is free, it is scanned and found.
  holder.reset();
  Feed(script, {"C:\\held.exe"});
  ASSERT_TRUE(eventually([&] { return !alarm.Detections().empty(); }));
  EXPECT_EQ(verdicts, 2);
  EXPECT_EQ(alarm.Detections(), (std::vector<Detection>{{kVirusName, "C:\\held.exe"}}));
}

// A file larger than the engine reads whole would be answered clean unread: it is passed over, and
// never remembered as clean.
TEST_F(ProtectionTest, AFileLargerThanTheEngineReadsIsNeitherScannedNorRemembered) {
  auto script = UseScriptedDriver();
  Write("C:\\huge.bin", Infected());
  fs::resize_file(Host("C:\\huge.bin"), virus::kWholeFileScanLimit + 1);
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  std::vector<virus::ScanVerdict> verdicts;
  std::mutex verdictsMutex;
  service.SetScanListener([&](const std::string& path, const virus::ScanOutcome& outcome) {
    std::lock_guard lock(verdictsMutex);
    if (path == "C:\\huge.bin") verdicts.push_back(outcome.verdict);
  });
  service.Start("");
  Feed(script, {"C:\\huge.bin"});
  Feed(script, {"C:\\huge.bin"});
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(verdictsMutex);
    return verdicts.size() == 2;
  }));
  std::lock_guard lock(verdictsMutex);
  EXPECT_EQ(verdicts, (std::vector<virus::ScanVerdict>{virus::ScanVerdict::Error, virus::ScanVerdict::Error}));
}

// Without a usable signature the protection says it watches nothing, and why: the driver is not
// started, nothing is scanned, nothing is remembered.
TEST_F(ProtectionTest, WithoutUsableSignaturesTheProtectionSaysItIsOffAndScansNothing) {
  for (const bool noDatabase : {false, true}) {
    if (noDatabase)
      fs::remove(Host(virus::AvDatabasePath(InstallDirWithoutSeparator(), 1)));
    else
      WriteAvDatabase(1, {{2, 0, "Broken:0:*:zz-not-hex"}, {0, 0, "no equals sign"}});
    auto script = UseScriptedDriver();
    Write("C:\\bad.exe", Infected());
    Feed(script, {"C:\\bad.exe"});
    RecordingNotices said;
    sentinel::FilterService service(kInstallDir, alarm, said, FastTiming());
    std::vector<sentinel::ProtectionStatus> statuses;
    std::mutex statusMutex;
    service.SetStatusListener([&](const sentinel::ProtectionStatus& status) {
      std::lock_guard lock(statusMutex);
      statuses.push_back(status);
    });
    std::atomic<int> scans{0};
    service.SetScanListener([&](const std::string&, const virus::ScanOutcome&) { ++scans; });
    service.Start("");
    ASSERT_TRUE(eventually([&] { return service.Status().state == sentinel::ProtectionState::NotProtecting; }));
    const std::string reason = service.Status().reason;
    EXPECT_EQ(reason.rfind(noDatabase ? "Database initialization error" : "no usable signature", 0), 0u) << reason;
    bool told = false;
    for (const auto& box : said.Boxes())
      told = told || box.text == std::string(sentinel::kNotProtectingText) + "\n" + reason;
    EXPECT_TRUE(told);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(scans, 0);
    EXPECT_EQ(alarm.Opened(), 0);
    {
      std::lock_guard lock(script->mutex);
      EXPECT_EQ(script->collects, 0);
    }
    service.Stop();
    std::lock_guard lock(statusMutex);
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0].state, sentinel::ProtectionState::Starting);
    EXPECT_EQ(statuses[1].state, sentinel::ProtectionState::NotProtecting);
    EXPECT_EQ(statuses[2].state, sentinel::ProtectionState::Off);
  }
}

// A file another program holds (a database a window of the suite has open, say) waits beside the
// queue: the paths behind it are scanned meanwhile, and it is tried again later.
TEST_F(ProtectionTest, AFileHeldByAnotherProgramDoesNotHoldUpThePathsBehindIt) {
  auto script = UseScriptedDriver();
  Write("C:\\held.db", "clean");
  platform::FileOpenOptions exclusive;
  exclusive.exclusive = true;
  auto holder =
      platform::File::open("C:\\held.db", platform::File::Read, platform::File::Disposition::OpenExisting, exclusive);
  ASSERT_TRUE(holder);
  Write("C:\\behind.exe", Infected());
  Feed(script, {"C:\\held.db", "C:\\behind.exe"});
  sentinel::FilterTiming timing = FastTiming();
  timing.openRetryPause = std::chrono::milliseconds(300);
  sentinel::FilterService service(kInstallDir, alarm, notices, timing);
  std::mutex mutex;
  std::vector<std::string> order;
  service.SetScanListener([&](const std::string& path, const virus::ScanOutcome&) {
    std::lock_guard lock(mutex);
    order.push_back(path);
  });
  service.Start("");
  ASSERT_TRUE(eventually([&] { return !alarm.Detections().empty(); }));
  EXPECT_EQ(alarm.Detections(), (std::vector<Detection>{{kVirusName, "C:\\behind.exe"}}));
  // Let go, the held file is scanned at its next try.
  holder.reset();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return order.size() == 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"C:\\behind.exe", "C:\\held.db"}));
}

// The suite's own working copies (databases in the clear that its programs have open in the user's
// temporary folder) are not outside files: they are never scanned, nor waited for.
TEST_F(ProtectionTest, TheSuitesOwnWorkingCopiesInUseAreNotScanned) {
  platform::registerFilterDriver("eFilter");
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  CountScans(service);
  service.Start("");
  ASSERT_TRUE(eventually([] { return platform::filterDriverStatus().initialWalkDone; }));
  common::WorkingCopy copy = common::WorkingCopy::Create();
  testsupport::writeFile(Host(copy.path()), Infected());
  testsupport::writeFile(Host(copy.path() + "-journal"), Infected());
  Write("C:\\after the copy.exe", Infected());
  ASSERT_TRUE(eventually([&] { return Scans("C:\\after the copy.exe") == 1; }));
  // The copy's name is taken by creating it empty a moment before its owner holds it: a scan in that
  // moment reads nothing. What it holds once in use is never scanned (no alarm), nor its journal.
  EXPECT_LE(Scans(copy.path()), 1);
  EXPECT_EQ(Scans(copy.path() + "-journal"), 0);
  EXPECT_EQ(alarm.Detections(), (std::vector<Detection>{{kVirusName, "C:\\after the copy.exe"}}));

  // A file of such a name that no program of the suite holds is scanned like any other.
  const std::string folder = copy.path().substr(0, copy.path().rfind('\\'));
  Write(folder + "\\ABCD.tmp", Infected());
  ASSERT_TRUE(eventually([&] { return alarm.Detections().size() == 2; }));
  EXPECT_EQ(alarm.Detections()[1].path, folder + "\\ABCD.tmp");
}

// On a machine several users share, /tmp holds the others' Wine server folders: a server of another
// user serves another prefix, and the agent registers its driver and protects as usual.
TEST_F(ProtectionTest, AnotherUsersWineServerDoesNotKeepProtectionFromStarting) {
  if (::geteuid() != 0) GTEST_SKIP() << "folders of another user can only be made by root";
  const fs::path top = "/tmp/.wine-4243";
  const bool topExisted = fs::exists(top);
  const fs::path serverFolder = testsupport::WineserverFolder(top, prefix.root());
  fs::create_directories(serverFolder);
  for (const fs::path& folder : {top, serverFolder}) {
    ASSERT_EQ(::chown(folder.c_str(), 4243, 4243), 0);
    fs::permissions(folder, fs::perms::owner_all);
  }
  {
    testsupport::RunningWineserver theirs(prefix.root(), REGISTRY_HELPER, serverFolder / "lock");
    platform::registerFilterDriver("eFilter");
    sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
    service.Start("");
    ASSERT_TRUE(eventually([] { return platform::filterDriverStatus().initialWalkDone; }));
    EXPECT_GT(platform::filterDriverStatus().watchedFolders, 1u);
    Write("C:\\users\\kim\\bad.exe", Infected());
    ASSERT_TRUE(eventually([&] { return !alarm.Detections().empty(); }));
    service.Stop();
  }
  fs::remove_all(topExisted ? serverFolder : top);
}

TEST_F(ProtectionTest, ADriverThatRefusesItsStartStepsSaysSoAndIsStopped) {
  auto script = UseScriptedDriver();
  script->attachResult = platform::ERROR_GEN_FAILURE;
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  service.Start("");
  ASSERT_TRUE(eventually([&] { return !notices.Boxes().empty(); }));
  service.Stop();
  const auto boxes = notices.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Virus filter load fail");
  EXPECT_EQ(boxes[0].caption, "Teskarun");
  EXPECT_EQ(boxes[0].style, common::MB_OK | common::MB_ICONERROR);
  uint32_t state = 0;
  ASSERT_EQ(platform::queryServiceState("eFilter", &state), platform::ERROR_SUCCESS);
  EXPECT_EQ(state, platform::SERVICE_STOPPED);
  EXPECT_EQ(alarm.Opened(), 0);
}

TEST_F(ProtectionTest, ADriverNotThereYetIsTriedAgainWhileRunningAndStopEndsTheTries) {
  platform::registerServiceDriver("eFilter", {});
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  service.Start("");
  // The service is registered and keeps failing to start.
  ASSERT_TRUE(eventually([] {
    platform::ServiceConfig config;
    return platform::queryServiceConfig("eFilter", &config) == platform::ERROR_SUCCESS;
  }));
  auto script = UseScriptedDriver();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(script->mutex);
    return script->collects > 0;
  }));
  service.Stop();

  // Without a driver at all, Stop ends the tries at once, however long the pause between them.
  platform::registerServiceDriver("eFilter", {});
  sentinel::FilterTiming slow = FastTiming();
  slow.retryPause = std::chrono::hours(1);
  sentinel::FilterService waiting(kInstallDir, alarm, notices, slow);
  waiting.Start("");
  waiting.Stop();
  EXPECT_FALSE(waiting.Running());
  EXPECT_TRUE(notices.Boxes().empty());
}

TEST_F(ProtectionTest, SignatureRowsTheEngineRefusesShowTheAgentsBoxes) {
  WriteAvDatabase(1, {{2, 0, "Broken:0:*:zz-not-hex"},
                      {3, 0, "a type that names no kind"},
                      {4, 0, "not an md5 row"},
                      {2, 0, kVirusName + ":0:*:" + kMarkerHex}});
  auto script = UseScriptedDriver();
  Write("C:\\bad.exe", Infected());
  Feed(script, {"C:\\bad.exe"});
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  service.Start("");
  ASSERT_TRUE(eventually([&] { return !alarm.Detections().empty(); }));
  std::vector<std::string> texts;
  for (const auto& box : notices.Boxes()) {
    texts.push_back(box.text);
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.style, common::MB_OK | common::MB_ICONERROR);
  }
  // One box for each row (the engine reports rows of no kind before it loads the others).
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"load_md5 실패", "load_ndb 실패", "알수없는 형식"}));
}

TEST_F(ProtectionTest, StartingWhileRunningRestartsWithTheEngineLoadedAgain) {
  auto script = UseScriptedDriver();
  sentinel::FilterService service(kInstallDir, alarm, notices, FastTiming());
  service.Start("");
  ASSERT_TRUE(eventually([&] { return alarm.Opened() == 1; }));
  // A new signature, then a restart: the new engine finds what the old one did not.
  WriteAvDatabase(2, {{2, 0, "Teskar.Second:0:*:f0e1d2c3b4a5968778695a4b3c2d1e0f"}});
  service.Start("");
  ASSERT_TRUE(eventually([&] { return alarm.Opened() == 2; }));
  EXPECT_EQ(alarm.Closed(), 1);
  Write("C:\\second.exe", "x" + FromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f") + "y");
  Feed(script, {"C:\\second.exe"});
  ASSERT_TRUE(eventually([&] { return !alarm.Detections().empty(); }));
  EXPECT_EQ(alarm.Detections()[0].virusName, "Teskar.Second");
}

}  // namespace
}  // namespace sentineltest
