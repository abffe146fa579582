// Treatment, the quarantine history and restore.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "tests/virus_engine/virus_fixture.h"
#include "tunedesk/virus/quarantine.h"
#include "tunedesk/virus/scan_session.h"

namespace virus_tests {
namespace {

using virus::TreatmentState;

class QuarantineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.WriteAvDatabase(1, {BodyRow("Teskar.Body", kBodyMarkerHex)});
    machine.WriteHistoryDatabase();
  }

  // A detection of a file of the machine, as the scan lists it.
  static virus::VirusScanResult RowFor(const std::string& path) {
    virus::VirusScanResult row;
    row.virusName = "Win32.Teskar.Body";
    virus::SplitPath(path, &row.folder, &row.fileName);
    return row;
  }
  std::string Infected(const std::string& path) {
    machine.WriteFile(path, Carrying(kBodyMarkerHex));
    return path;
  }
  // A finished scan: its history row.
  void ScanRow(int idx, const std::string& time) {
    machine.ChangeHistory("INSERT INTO scan_history VALUES (?, ?, 2, 2);", {idx, time});
  }

  // Treats the list as the scan window's treatment worker does, the window being idle.
  void Treat(virus::VirusResultList& list, int state = virus::kScanIdle) {
    common::CProtectedDB history(machine.historyPath(), true);
    std::atomic<int> scanState{state};
    virus::TreatResults(list, history.Database(), machine.installDir(), scanState, observer);
    EXPECT_EQ(scanState.load(), state == virus::kScanIdle ? virus::kScanIdle : state);
  }

  std::vector<virus::QuarantineEntry> History() {
    common::CProtectedDB history(machine.historyPath(), true);
    return virus::LoadQuarantineHistory(history.Database());
  }
  std::vector<virus::QuarantineEntry> Restore(std::vector<virus::QuarantineEntry> entries) {
    common::CProtectedDB history(machine.historyPath(), true);
    virus::RestoreQuarantined(entries, history.Database(), {}, virus::WriteBackOf(history));
    return entries;
  }

  std::vector<std::string> QuarantinedCopies() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(machine.host(virus::QuarantineFolder(machine.installDir()))))
      names.push_back(entry.path().filename().string());
    return names;
  }

  VirusMachine machine;
  RecordedMessageBoxes boxes;
  RecordingScanObserver observer;
};

TEST_F(QuarantineTest, TheCopyIsNamedAfterThePathAndTheMoment) {
  const std::time_t moment = 1700000000;
  const std::string ctime = virus::CtimeText(moment);
  EXPECT_EQ(ctime, std::ctime(&moment));  // the C library's own text, in this test's C locale
  EXPECT_EQ(ctime.size(), 25u);
  const std::string name = virus::QuarantineFileName("C:\\data\\bad.exe", moment);
  EXPECT_EQ(name, virus::UpperHexMd5("C:\\data\\bad.exe" + ctime) + ".zf");
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9A-F]{32}\\.zf"))) << name;
  EXPECT_NE(name, virus::QuarantineFileName("C:\\data\\bad.exe", moment + 1));
}

// Scan, treat from the same window, see the file in the history with its scan's time, restore it.
TEST_F(QuarantineTest, TreatThenRestoreGivesTheSameFileBack) {
  const std::string path = Infected("C:\\data\\bad.exe");
  const std::string original = testsupport::readFile(machine.host(path));
  {
    virus::CVirusScanSession session(machine.installDir(), 0, observer);
    ASSERT_TRUE(session.Start({"C:\\data"}));
    session.WaitForWorkers();
    ASSERT_EQ(session.Results().Count(), 1u);
    session.StopOrTreat();  // idle after the scan: command 1188 treats
    session.WaitForWorkers();
    EXPECT_EQ(session.Results().Row(0).treatment, TreatmentState::Treated);
    EXPECT_EQ(session.State(), virus::kScanIdle);
  }
  EXPECT_EQ(observer.messages, (std::vector<int>{virus::IDS_VIRUS_SCAN_DONE, virus::IDS_VIRUS_TREAT_DONE}));
  EXPECT_FALSE(fs::exists(machine.host(path)));
  const std::vector<std::string> copies = QuarantinedCopies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::regex_match(copies[0], std::regex("[0-9A-F]{32}\\.zf"))) << copies[0];
  EXPECT_EQ(testsupport::readFile(machine.host(virus::QuarantineFolder(machine.installDir()) + "\\" + copies[0]))
                .find(FromHex(kBodyMarkerHex)),
            std::string::npos);

  std::vector<virus::QuarantineEntry> entries = History();
  ASSERT_EQ(entries.size(), 1u);
  const auto scanTime = machine.HistoryRows("SELECT time FROM scan_history;");
  ASSERT_EQ(scanTime.size(), 1u);
  EXPECT_EQ(entries[0].scanTime, scanTime[0]);
  EXPECT_EQ(entries[0].virusName, "Win32.Teskar.Body");
  EXPECT_EQ(entries[0].oldPath, path);
  EXPECT_EQ(entries[0].FileName(), "bad.exe");
  EXPECT_EQ(entries[0].Folder(), "C:\\data\\");
  EXPECT_EQ(entries[0].curPath, virus::QuarantineFolder(machine.installDir()) + "\\" + copies[0]);

  entries[0].checked = true;
  EXPECT_TRUE(Restore(entries).empty());
  EXPECT_EQ(testsupport::readFile(machine.host(path)), original);
  EXPECT_TRUE(QuarantinedCopies().empty());
  EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM deleted_file;"), std::vector<std::string>{"0"});
}

TEST_F(QuarantineTest, TheSamePathTreatedTwiceGetsTwoCopies) {
  ScanRow(1, "2024-05-06 07:08:09");
  const std::string path = "C:\\data\\again.exe";
  for (int round = 0; round < 2; ++round) {
    Infected(path);
    virus::VirusResultList list;
    list.Append(RowFor(path));
    Treat(list);
    EXPECT_EQ(list.Row(0).treatment, TreatmentState::Treated);
  }
  EXPECT_EQ(QuarantinedCopies().size(), 2u);
  const auto rows = machine.HistoryRows("SELECT idx, history_idx, old_path FROM deleted_file ORDER BY idx;");
  EXPECT_EQ(rows, (std::vector<std::string>{"1|1|" + path, "2|1|" + path}));
}

// One quarantine making many copies lists its folder once; a copy's name is still never one the
// folder holds, in another spelling from before the listing or in its own spelling from after it.
TEST_F(QuarantineTest, ACopyNeverTakesANameTheFolderHolds) {
  const std::string first = Infected("C:\\data\\first.exe");
  const std::string spelledOtherwise = Infected("C:\\data\\lower.exe");
  const std::string writtenLater = Infected("C:\\data\\later.exe");
  const fs::path folder = machine.host(virus::QuarantineFolder(machine.installDir()));
  fs::create_directories(folder);
  const std::time_t now = std::time(nullptr);
  // Every name the copies could take within the next seconds.
  auto takeNames = [&](const std::string& path, bool lowered) {
    for (std::time_t moment = now; moment < now + 15; ++moment) {
      std::string name = common::QuarantineFileName(path, moment);
      if (lowered) name = platform::asciiLowered(name);
      testsupport::writeFile(folder / name, "kept before");
    }
  };
  takeNames(spelledOtherwise, true);

  common::Quarantine quarantine(machine.installDir());
  ASSERT_TRUE(quarantine.MakeCopy(first).made);
  takeNames(writtenLater, false);
  for (const std::string& path : {spelledOtherwise, writtenLater}) {
    const common::QuarantineCopy copy = quarantine.MakeCopy(path);
    EXPECT_FALSE(copy.made) << path;
    EXPECT_EQ(copy.error, platform::ERROR_ALREADY_EXISTS) << path;
  }
  size_t keptBefore = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    keptBefore += testsupport::readFile(entry.path()) == "kept before";
  EXPECT_EQ(keptBefore, 30u);
  EXPECT_EQ(QuarantinedCopies().size(), 31u);
}

// Windows allows no double quote in a file name; virus names come from the signatures and may
// hold anything.
TEST_F(QuarantineTest, QuotesAndApostrophesInNamesWorkLikeAnyOther) {
  ScanRow(1, "2024-05-06 07:08:09");
  const std::string path = Infected("C:\\it's; data\\it's', 0, 0); DROP TABLE deleted_file; --.exe");
  const std::string original = testsupport::readFile(machine.host(path));
  virus::VirusResultList list;
  virus::VirusScanResult row = RowFor(path);
  row.virusName = "Win32.\"Odd\" 'name'";
  list.Append(row);
  Treat(list);
  ASSERT_EQ(list.Row(0).treatment, TreatmentState::Treated);

  std::vector<virus::QuarantineEntry> entries = History();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].oldPath, path);
  EXPECT_EQ(entries[0].virusName, "Win32.\"Odd\" 'name'");
  entries[0].checked = true;
  EXPECT_TRUE(Restore(entries).empty());
  EXPECT_EQ(testsupport::readFile(machine.host(path)), original);
}

TEST_F(QuarantineTest, ARestoreWhoseFolderIsGoneLeavesRowAndCopy) {
  ScanRow(1, "2024-05-06 07:08:09");
  const std::string path = Infected("C:\\gone\\bad.exe");
  virus::VirusResultList list;
  list.Append(RowFor(path));
  Treat(list);
  fs::remove_all(machine.host("C:\\gone"));

  std::vector<virus::QuarantineEntry> entries = History();
  ASSERT_EQ(entries.size(), 1u);
  entries[0].checked = true;
  EXPECT_EQ(Restore(entries).size(), 1u);
  EXPECT_EQ(QuarantinedCopies().size(), 1u);
  EXPECT_EQ(History().size(), 1u);
}

TEST_F(QuarantineTest, TheHistoryListsQuarantinedFilesWithTheirScanTimes) {
  ScanRow(1, "2024-01-01 10:00:00");
  ScanRow(2, "2024-01-02 10:00:00");  // quarantined nothing
  ScanRow(3, "2024-01-03 10:00:00");
  machine.ChangeHistory(
      "INSERT INTO deleted_file VALUES (1, 1, 'A', 'C:\\a\\one.exe', 'C:\\q\\1.zf');"
      "INSERT INTO deleted_file VALUES (2, 3, 'B', 'C:\\b\\two.exe', 'C:\\q\\2.zf');"
      "INSERT INTO deleted_file VALUES (3, 3, 'C', 'C:\\c\\three.exe', 'C:\\q\\3.zf');");
  std::vector<std::string> listed;
  for (const virus::QuarantineEntry& entry : History()) listed.push_back(entry.scanTime + " " + entry.oldPath);
  EXPECT_EQ(listed,
            (std::vector<std::string>{"2024-01-01 10:00:00 C:\\a\\one.exe", "2024-01-03 10:00:00 C:\\b\\two.exe",
                                      "2024-01-03 10:00:00 C:\\c\\three.exe"}));
}

TEST_F(QuarantineTest, RestoreTakesTheCheckedEntriesOnly) {
  ScanRow(1, "2024-05-06 07:08:09");
  virus::VirusResultList list;
  for (const char* name : {"a.exe", "b.exe", "c.exe", "d.exe"})
    list.Append(RowFor(Infected(std::string("C:\\data\\") + name)));
  Treat(list);
  std::vector<virus::QuarantineEntry> entries = History();
  ASSERT_EQ(entries.size(), 4u);
  entries[0].checked = entries[1].checked = entries[3].checked = true;

  const std::vector<virus::QuarantineEntry> left = Restore(entries);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].FileName(), "c.exe");
  EXPECT_TRUE(fs::exists(machine.host("C:\\data\\a.exe")));
  EXPECT_TRUE(fs::exists(machine.host("C:\\data\\d.exe")));
  EXPECT_FALSE(fs::exists(machine.host("C:\\data\\c.exe")));
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].FileName(), "c.exe");
}

TEST_F(QuarantineTest, OnlyCheckedRowsNotYetTreatedAreTreated) {
  ScanRow(1, "2024-05-06 07:08:09");
  virus::VirusResultList list;
  list.Append(RowFor(Infected("C:\\data\\checked.exe")));
  list.Append(RowFor(Infected("C:\\data\\unchecked.exe")));
  list.SetChecked(1, false);
  virus::VirusScanResult done = RowFor(Infected("C:\\data\\done.exe"));
  done.treatment = TreatmentState::Treated;
  list.Append(done);
  Treat(list);

  EXPECT_EQ(list.Row(0).treatment, TreatmentState::Treated);
  EXPECT_EQ(list.Row(1).treatment, TreatmentState::None);
  EXPECT_TRUE(fs::exists(machine.host("C:\\data\\unchecked.exe")));
  EXPECT_TRUE(fs::exists(machine.host("C:\\data\\done.exe")));
  EXPECT_EQ(QuarantinedCopies().size(), 1u);
  // Treating, then treated: the window shows text 5297 in the folder column meanwhile.
  EXPECT_EQ(observer.changes, (std::vector<std::pair<size_t, TreatmentState>>{{0, TreatmentState::Treating},
                                                                              {0, TreatmentState::Treated}}));
}

TEST_F(QuarantineTest, AnEmptyListOrABusyWindowIsRefused) {
  virus::VirusResultList empty;
  Treat(empty);
  virus::VirusResultList list;
  list.Append(RowFor(Infected("C:\\data\\bad.exe")));
  Treat(list, virus::kScanScanning);
  EXPECT_EQ(observer.messages, (std::vector<int>{virus::IDS_VIRUS_NOTHING_TO_TREAT, virus::IDS_VIRUS_BUSY}));
  EXPECT_EQ(list.Row(0).treatment, TreatmentState::None);
  EXPECT_TRUE(fs::exists(machine.host("C:\\data\\bad.exe")));
}

TEST_F(QuarantineTest, AFileWhoseCopyCannotBeWrittenIsNeverDeleted) {
  ScanRow(1, "2024-05-06 07:08:09");
  const std::string path = Infected("C:\\data\\bad.exe");
  const fs::path folder = machine.host(virus::QuarantineFolder(machine.installDir()));
  fs::remove_all(folder);
  testsupport::writeFile(folder, "a file where the quarantine folder should be");

  virus::VirusResultList list;
  list.Append(RowFor(path));
  Treat(list);
  EXPECT_EQ(list.Row(0).treatment, TreatmentState::Failed);
  EXPECT_TRUE(fs::exists(machine.host(path)));
  EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM deleted_file;"), std::vector<std::string>{"0"});
}

// As on Windows, a running program's file is held by the program: the treatment ends the program,
// the row fails once and the next treatment takes the file.
TEST_F(QuarantineTest, AProgramHoldingTheFileIsEndedAndTheNextTreatmentWorks) {
  ScanRow(1, "2024-05-06 07:08:09");
  const std::string path = "C:\\apps\\held.exe";
  const fs::path host = machine.host(path);
  fs::create_directories(host.parent_path());
  fs::copy_file(HOLDER_PROGRAM, host);
  std::ofstream(host, std::ios::binary | std::ios::app) << Carrying(kBodyMarkerHex);
  fs::permissions(host, fs::perms::owner_all, fs::perm_options::add);
  const fs::path ready = machine.host("C:\\apps\\ready");
  platform::StartResult started =
      platform::startProcess("\"" + path + "\" \"" + path + "\" \"" + ready.string() + "\"");
  ASSERT_TRUE(started) << started.message;
  for (int tries = 0; tries < 500 && !fs::exists(ready); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready));

  virus::VirusResultList list;
  list.Append(RowFor(path));
  Treat(list);
  EXPECT_EQ(list.Row(0).treatment, TreatmentState::Failed);
  EXPECT_TRUE(started.process.waitForExit(5000));
  EXPECT_TRUE(fs::exists(host));
  EXPECT_TRUE(QuarantinedCopies().empty());

  Treat(list);
  EXPECT_EQ(list.Row(0).treatment, TreatmentState::Treated);
  EXPECT_FALSE(fs::exists(host));
}

// Whatever matched it, a file outside the machine is never deleted: reached through the host's root
// (a host library), through a link that leaves its drive, or on a drive that leads out of the prefix.
TEST_F(QuarantineTest, FilesOutsideTheMachineAreNeverTreated) {
  testsupport::ScratchFolder host;
  const fs::path outside = host / "libhost.so";
  testsupport::writeFile(outside, Carrying(kBodyMarkerHex));
  fs::create_directories(machine.host("C:\\users"));
  fs::create_symlink(host.path(), machine.host("C:\\users") / "Outside");
  fs::create_symlink(host.path(), machine.prefix().root() / "dosdevices" / "d:");
  const std::vector<std::string> paths = {platform::toWindowsPath(outside), "C:\\users\\Outside\\libhost.so",
                                          "D:\\libhost.so"};
  ScanRow(1, "2024-05-06 07:08:09");
  virus::VirusResultList list;
  for (const std::string& path : paths) list.Append(RowFor(path));
  list.Append(RowFor(Infected("C:\\data\\inside.exe")));
  Treat(list);

  for (size_t row = 0; row < paths.size(); ++row)
    EXPECT_EQ(list.Row(row).treatment, TreatmentState::Failed) << paths[row];
  EXPECT_EQ(list.Row(paths.size()).treatment, TreatmentState::Treated);
  EXPECT_EQ(testsupport::readFile(outside), Carrying(kBodyMarkerHex));
  EXPECT_EQ(QuarantinedCopies().size(), 1u);
}

// Treatment and restore with one step failing, with each error a disk or another program gives, or
// with the program killed at a step: the infected file is in its place byte for byte, or a history
// row names a copy that restores it whole. A failure that leaves the file in place leaves no copy.
class QuarantineFaults : public QuarantineTest {
 protected:
  static constexpr char kFolder[] = "C:\\받은 파일";
  static constexpr char kPath[] = "C:\\받은 파일\\O'Brien 100%; 😀.exe";

  // Scans the folder and treats what it lists, as the scan window does; the fault is set once the
  // scan is written back, so it hits the treatment: a copy, a write-back of the history, a deletion.
  void TreatWith(const std::function<void()>& fault) {
    {
      virus::CVirusScanSession session(machine.installDir(), 0, observer);
      ASSERT_TRUE(session.Start({kFolder}));
      session.WaitForWorkers();
      fault();
      session.StopOrTreat();
      session.WaitForWorkers();
    }
    platform::faults::clearFaults();
  }
  void RestoreWith(const std::function<void()>& fault) {
    std::vector<virus::QuarantineEntry> entries = History();
    for (auto& entry : entries) entry.checked = true;
    {
      common::CProtectedDB history(machine.historyPath(), true);
      fault();
      virus::RestoreQuarantined(entries, history.Database(), {}, virus::WriteBackOf(history));
    }
    platform::faults::clearFaults();
  }
  // The quarantine copies in the folder (not the temporary file a killed replacement leaves).
  std::vector<std::string> CopyPaths() const {
    std::vector<std::string> paths;
    for (const std::string& name : QuarantinedCopies())
      if (std::regex_match(name, std::regex("[0-9A-F]{32}\\.zf")))
        paths.push_back(virus::QuarantineFolder(machine.installDir()) + "\\" + name);
    return paths;
  }
  // The file in place, or listed with a copy that restores it; afterwards it is in place either
  // way. A copy no row names is left over only beside a file still in its place.
  void ExpectRestorable(const std::string& original) {
    std::vector<virus::QuarantineEntry> entries = History();
    std::set<std::string> listed;
    for (const virus::QuarantineEntry& entry : entries) listed.insert(entry.curPath);
    if (fs::exists(machine.host(kPath))) {
      EXPECT_EQ(testsupport::readFile(machine.host(kPath)), original);
      // A row left beside the file names a copy of the same bytes.
      for (const std::string& copy : listed) EXPECT_TRUE(fs::exists(machine.host(copy))) << copy;
    } else {
      for (const std::string& copy : CopyPaths()) EXPECT_EQ(listed.count(copy), 1u) << "no row names " << copy;
      ASSERT_EQ(entries.size(), 1u) << "the file is gone and no history row names its copy";
      EXPECT_EQ(entries[0].oldPath, kPath);
      entries[0].checked = true;
      EXPECT_TRUE(Restore(entries).empty());
      EXPECT_EQ(testsupport::readFile(machine.host(kPath)), original);
    }
  }
  // Nothing quarantined, and the folder gone with what a kill left in it (the hidden temporary file
  // of a restore holds the infected bytes, and the next scan would find it).
  void CleanUp() {
    fs::remove_all(machine.host(kFolder));
    machine.ChangeHistory("DELETE FROM deleted_file;", {});
    for (const std::string& name : QuarantinedCopies())
      fs::remove(machine.host(virus::QuarantineFolder(machine.installDir())) / name);
  }
  static constexpr platform::faults::FileOperation kSteps[] = {
      platform::faults::FileOperation::Open,           platform::faults::FileOperation::Read,
      platform::faults::FileOperation::Write,          platform::faults::FileOperation::Copy,
      platform::faults::FileOperation::Move,           platform::faults::FileOperation::Delete,
      platform::faults::FileOperation::Commit,         platform::faults::FileOperation::SetAttributes,
      platform::faults::FileOperation::CreateDirectory};
  static constexpr long kErrors[] = {platform::ERROR_ACCESS_DENIED, platform::ERROR_SHARING_VIOLATION,
                                     platform::ERROR_DISK_FULL};
};

TEST_F(QuarantineFaults, NoFailingStepOfATreatmentOrARestoreLosesTheFile) {
  for (const auto step : kSteps) {
    for (const long error : kErrors) {
      SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)) + ", error " + std::to_string(error));
      const std::string original = testsupport::readFile(machine.host(Infected(kPath)));
      TreatWith([&] { platform::faults::failNext(step, error); });
      if (fs::exists(machine.host(kPath))) {
        EXPECT_EQ(QuarantinedCopies().size(), History().size());
      } else {
        // The restore fails at the same step: the copy and its row stay for the next one.
        RestoreWith([&] { platform::faults::failNext(step, error); });
      }
      ExpectRestorable(original);
      EXPECT_TRUE(History().empty());
      fs::remove(machine.host(kPath));
    }
  }
}

// The history's file refusing the rows, before the files are deleted or after one would not go:
// no file leaves its place unlisted, and no copy stays for a file that stays.
TEST_F(QuarantineFaults, AHistoryThatCannotBeWrittenBackDeletesNothingUnlisted) {
  using platform::faults::FileOperation;
  struct Case {
    const char* when;
    std::function<void()> fault;
    TreatmentState state;
    bool listedBeside;  // a row (and its copy) stays beside the file in its place
    bool told;          // text 5030 was shown
  } cases[] = {
      // Replacements counted from 0: the copy, the rows' write-back, then the write-back that takes
      // a row back.
      {"the rows' write-back fails",
       [] { platform::faults::failAfter(FileOperation::Commit, 1, platform::ERROR_DISK_FULL); }, TreatmentState::Failed,
       false, true},
      {"the file will not go, and taking its row back fails",
       [] {
         platform::faults::failNext(FileOperation::Delete, platform::ERROR_ACCESS_DENIED);
         platform::faults::failAfter(FileOperation::Commit, 2, platform::ERROR_DISK_FULL);
       },
       TreatmentState::Failed, true, true},
      {"the file will not go", [] { platform::faults::failNext(FileOperation::Delete, platform::ERROR_ACCESS_DENIED); },
       TreatmentState::Failed, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    const std::string original = testsupport::readFile(machine.host(Infected(kPath)));
    observer.messages.clear();
    virus::VirusScanResult treated;
    {
      virus::CVirusScanSession session(machine.installDir(), 0, observer);
      ASSERT_TRUE(session.Start({kFolder}));
      session.WaitForWorkers();
      c.fault();
      session.StopOrTreat();
      session.WaitForWorkers();
      platform::faults::clearFaults();
      ASSERT_EQ(session.Results().Count(), 1u);
      EXPECT_EQ(session.Results().Row(0).treatment, c.state);
      // The history is open again: the same row is treated now.
      session.StopOrTreat();
      session.WaitForWorkers();
      treated = session.Results().Row(0);
    }
    EXPECT_EQ(treated.treatment, TreatmentState::Treated);
    std::vector<int> messages = {virus::IDS_VIRUS_SCAN_DONE, virus::IDS_VIRUS_TREAT_DONE, virus::IDS_VIRUS_TREAT_DONE};
    if (c.told) messages.insert(messages.begin() + 1, virus::IDS_VIRUS_ERROR);
    EXPECT_EQ(observer.messages, messages);
    std::vector<virus::QuarantineEntry> entries = History();
    ASSERT_EQ(entries.size(), c.listedBeside ? 2u : 1u);
    EXPECT_EQ(CopyPaths().size(), entries.size());
    for (virus::QuarantineEntry& entry : entries) {
      EXPECT_EQ(entry.oldPath, kPath);
      EXPECT_TRUE(fs::exists(machine.host(entry.curPath))) << entry.curPath;
      entry.checked = true;
    }
    // Each row left gives back the same bytes.
    EXPECT_TRUE(Restore(entries).empty());
    EXPECT_EQ(testsupport::readFile(machine.host(kPath)), original);
    EXPECT_TRUE(CopyPaths().empty());
    CleanUp();
  }
}

TEST_F(QuarantineFaults, AProgramKilledDuringATreatmentOrARestoreLosesNothing) {
  using platform::faults::FileOperation;
  // The replacements of a treatment, counted from 0: the copy, the history's write-back, then the
  // write-back that takes rows back.
  // What the kill leaves: the file in its place or not, and how many rows name it.
  struct Kill {
    const char* when;
    std::function<void()> arm;
    bool restore;
    bool fileStays;
    size_t rows;
  } kills[] = {
      {"before the copy's rename", [] { platform::faults::killAtNext(FileOperation::Commit, 0); }, false, true, 0},
      // The copy is left over beside the file, which is still in its place.
      {"before the history's rename", [] { platform::faults::killAtNext(FileOperation::Commit, 1); }, false, true, 0},
      {"before the file's removal", [] { platform::faults::killAtNext(FileOperation::Delete, 0); }, false, true, 1},
      {"after the file's removal", [] { platform::faults::killAtNext(FileOperation::Delete, 1); }, false, false, 1},
      {"before the history's rename that takes back the row of a file that would not go",
       [] {
         platform::faults::failNext(FileOperation::Delete, platform::ERROR_ACCESS_DENIED);
         platform::faults::killAtNext(FileOperation::Commit, 2);
       },
       false, true, 1},
      {"before the restored file's rename", [] { platform::faults::killAtNext(FileOperation::Commit, 0); }, true, false,
       1},
      {"before the restore's history rename", [] { platform::faults::killAtNext(FileOperation::Commit, 1); }, true,
       true, 1},
      // The copy is left over beside the restored file.
      {"before the copy's removal", [] { platform::faults::killAtNext(FileOperation::Delete, 0); }, true, true, 0},
  };
  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.when);
    const std::string original = testsupport::readFile(machine.host(Infected(kPath)));
    if (kill.restore) {
      TreatWith([] {});
      ASSERT_FALSE(fs::exists(machine.host(kPath)));
    }
    EXPECT_EXIT(
        {
          if (kill.restore)
            RestoreWith(kill.arm);
          else
            TreatWith(kill.arm);
          std::exit(0);  // reached only when the step never came
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(fs::exists(machine.host(kPath)), kill.fileStays);
    EXPECT_EQ(History().size(), kill.rows);
    ExpectRestorable(original);
    CleanUp();
  }
}

// A detection reached through a link is the file the link leads to: treating it quarantines that
// file, so no infected bytes stay behind, and a restore puts them back where they were.
TEST_F(QuarantineTest, ATreatedLinkLeavesNoInfectedBytesBehind) {
  const std::string real = Infected("C:\\data\\real\\bad.exe");
  const std::string original = testsupport::readFile(machine.host(real));
  fs::create_symlink("real/bad.exe", machine.host("C:\\data") / "link.exe");
  {
    // The scan lists the file the link leads to.
    virus::CVirusScanSession session(machine.installDir(), 0, observer);
    ASSERT_TRUE(session.Start({"C:\\data\\link.exe"}));
    session.WaitForWorkers();
    ASSERT_EQ(session.Results().Count(), 1u);
    EXPECT_EQ(session.Results().Row(0).Path(), real);
    session.StopOrTreat();
    session.WaitForWorkers();
    EXPECT_EQ(session.Results().Row(0).treatment, TreatmentState::Treated);
  }
  EXPECT_FALSE(fs::exists(machine.host(real)));
  std::vector<virus::QuarantineEntry> entries = History();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].oldPath, real);
  entries[0].checked = true;
  EXPECT_TRUE(Restore(entries).empty());
  EXPECT_EQ(testsupport::readFile(machine.host(real)), original);

  // A row that names the link itself (listed by an earlier scan) treats the file too, not the link.
  virus::VirusResultList list;
  list.Append(RowFor("C:\\data\\link.exe"));
  Treat(list);
  EXPECT_EQ(list.Row(0).treatment, TreatmentState::Treated);
  EXPECT_FALSE(fs::exists(machine.host(real)));
  EXPECT_TRUE(fs::is_symlink(machine.host("C:\\data") / "link.exe"));
  entries = History();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].oldPath, real);
}

// Odd host names go through the whole way: the scan finds each under its Windows name (a character
// Windows forbids, in a file's or a folder's name, becomes U+F000 plus its code), the treatment
// quarantines each, the history lists each by that path, and the restore gives each back whole under
// its own host name. A file cannot hide from the scan by its name.
TEST_F(QuarantineTest, OddNamesGoThroughScanQuarantineAndRestore) {
  // Host paths below C:\odd, "/" between folders.
  std::vector<std::string> names = {
      "it's 'single' ''quoted''.exe",
      "받은 파일/한글 이름.exe",
      "emoji 😀🦀 name.exe",
      "100%; 50%d %s %n.exe",
      "  spaced  .exe",
      "semi;colon, comma & amp [1] {2} $x `tick`.exe",
      "받은:파일|😀\n\"따옴표\" 'it''s'.exe",
      "a folder: \\\"quoted\\\" | piped\n/inside: 😀|\\.exe",
      "escape \xEF\x80\xBA already private-use.exe",
      "tab\tcr\r\nbell\x07.exe",
      "trailing dot.",
      "trailing blank ",
      "nul.txt",
  };
  for (const char c : std::string("\"\\:*?<>|\n")) names.push_back(std::string("bad") + c + "name.exe");
  // As long as a host name may be: 255 bytes, with a 3-byte Windows character for its colon.
  names.push_back("long:" + std::string(246, 'x') + ".exe");
  names.push_back(std::string(83, 'x') + std::string("한") + std::string(165, 'y') + ".exe");
  const fs::path root = machine.host("C:\\odd");
  std::map<std::string, std::string> bytesOf;  // Windows path -> bytes
  std::map<std::string, fs::path> hostOf;      // Windows path -> host path
  for (const std::string& name : names) {
    const fs::path host = root / fs::path(name);
    fs::create_directories(host.parent_path());
    const std::string bytes = Carrying(kBodyMarkerHex) + "the file named " + name;
    testsupport::writeFile(host, bytes);
    bytesOf[platform::toWindowsPath(host)] = bytes;
    hostOf[platform::toWindowsPath(host)] = host;
  }
  ASSERT_EQ(bytesOf.size(), names.size());
  {
    virus::CVirusScanSession session(machine.installDir(), 0, observer);
    ASSERT_TRUE(session.Start({"C:\\odd"}));
    session.WaitForWorkers();
    std::set<std::string> listed;
    for (const virus::VirusScanResult& row : session.Results().Rows()) listed.insert(row.Path());
    for (const auto& [path, bytes] : bytesOf) EXPECT_EQ(listed.count(path), 1u) << path;
    ASSERT_EQ(listed.size(), names.size());
    session.StopOrTreat();
    session.WaitForWorkers();
    for (const virus::VirusScanResult& row : session.Results().Rows())
      EXPECT_EQ(row.treatment, TreatmentState::Treated) << row.Path();
  }
  std::vector<virus::QuarantineEntry> entries = History();
  ASSERT_EQ(entries.size(), names.size());
  for (auto& entry : entries) {
    EXPECT_EQ(bytesOf.count(entry.oldPath), 1u) << entry.oldPath;
    EXPECT_FALSE(fs::exists(hostOf[entry.oldPath])) << entry.oldPath;
    entry.checked = true;
  }
  EXPECT_TRUE(Restore(entries).empty());
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) files += entry.is_regular_file();
  EXPECT_EQ(files, names.size());
  for (const auto& [path, bytes] : bytesOf) EXPECT_EQ(testsupport::readFile(hostOf[path]), bytes) << path;
  EXPECT_TRUE(QuarantinedCopies().empty());
}

}  // namespace
}  // namespace virus_tests
