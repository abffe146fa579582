// The registry cleaner on a temporary prefix: the values it lists and leaves, the counter of
// visited keys, the whole-registry backup through the built regedit.exe and through stand-ins that
// fail, and the repair, which never runs without that backup.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "tests/cleaning_engines/cleaning_fixture.h"

namespace cleaning_tests {
namespace {

using cleaning::RegistryCleaner;
using cleaning::RegistryEntry;

class RegistryCleanerTest : public ::testing::Test {
 protected:
  std::string Key(const std::string& below) const { return std::string(kHistoryKey) + "\\" + below; }

  // Scans without a backup and returns the rows as "key below the history|name|data".
  std::vector<std::string> ScannedRows(RegistryRecorder& sink) {
    RegistryCleaner cleaner(machine.installDir());
    cleaner.Scan({}, sink);
    std::vector<std::string> rows;
    for (const RegistryEntry& row : sink.rows) {
      EXPECT_EQ(row.rootText, " HKEY_CURRENT_USER");
      EXPECT_TRUE(row.ticked);
      rows.push_back(row.keyPath.substr(std::string(kHistoryKey).size() + 1) + "|" + row.valueName + "|" +
                     row.valueData);
    }
    return rows;
  }

  CleaningMachine machine;
};

TEST_F(RegistryCleanerTest, ListsStringValuesOfLeafKeysAndLeavesTheExcludedOnes) {
  machine.WriteFile("C:\\docs\\report.doc");
  machine.WriteFile("C:\\docs\\notes.txt");
  std::filesystem::create_directories(machine.host("C:\\docs\\plain folder"));
  std::filesystem::create_directories(machine.host("C:\\docs\\hidden folder"));
  ASSERT_TRUE(platform::setFileAttributes("C:\\docs\\hidden folder", platform::FILE_ATTRIBUTE_HIDDEN));
  const std::string appData = machine.profile() + "\\AppData\\Roaming";
  struct Value {
    const char* name;
    std::string data;
    uint32_t type;
  };
  const std::vector<Value> values = {
      {"a", "C:\\docs\\report.doc", platform::REG_SZ},         // an existing file: listed
      {"b", "C:\\docs\\plain folder", platform::REG_SZ},       // a plain folder: left
      {"c", "C:\\docs\\hidden folder", platform::REG_SZ},      // a folder with more attributes: listed
      {"d", "C:\\photos\\a.jpg,b.jpg", platform::REG_SZ},      // a comma: left
      {"e", "  C:\\gone\\trimmed.txt \t", platform::REG_SZ},   // listed without its white space
      {"f", "   ", platform::REG_SZ},                          // nothing but white space: left
      {"g", "C:\\gone\\expand.doc", platform::REG_EXPAND_SZ},  // listed
      {"h", std::string("C:\\gone\\first.txt\0second\0", 26), platform::REG_MULTI_SZ},  // up to the first zero
      {"i", appData.substr(0, 3) + "USERS" + appData.substr(8) + "\\App\\x.txt",
       platform::REG_SZ},                                                 // %APPDATA% in any case
      {"j", "C:\\Program Files\\Player\\WMSDKNS.XML", platform::REG_SZ},  // a media player file: left
      {"k", "D:\\old\\it's \"quoted\" | piped.xls", platform::REG_SZ},
      {"보고서", "C:\\문서\\한글 파일.hwp", platform::REG_SZ},
  };
  for (const Value& value : values) machine.WriteText(Key("doc"), value.name, value.data, value.type);
  ASSERT_EQ(platform::RegWriteDword(platform::HKEY_CURRENT_USER, Key("doc"), "number", 7), platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegWriteValue(platform::HKEY_CURRENT_USER, Key("doc"), "bytes", platform::REG_BINARY, "C:\\x", 4),
            platform::ERROR_SUCCESS);
  // Values of a key that has subkeys are not looked at; those of its subkey are.
  machine.WriteText(Key("*"), "a", "C:\\docs\\notes.txt");
  machine.WriteText(Key("*\\deeper"), "a", "C:\\docs\\notes.txt");

  RegistryRecorder sink;
  EXPECT_EQ(ScannedRows(sink), (std::vector<std::string>{
                                   "*\\deeper|a|C:\\docs\\notes.txt",
                                   "doc|a|C:\\docs\\report.doc",
                                   "doc|c|C:\\docs\\hidden folder",
                                   "doc|e|C:\\gone\\trimmed.txt",
                                   "doc|g|C:\\gone\\expand.doc",
                                   "doc|h|C:\\gone\\first.txt",
                                   "doc|k|D:\\old\\it's \"quoted\" | piped.xls",
                                   "doc|보고서|C:\\문서\\한글 파일.hwp",
                               }));
  EXPECT_EQ(sink.counters.listed, 8u);
  // The current item shows the first 75 characters of key and data, and "..." always.
  ASSERT_EQ(sink.items.size(), 8u);
  EXPECT_EQ(sink.items.front(), (Key("*\\deeper") + "\\C:\\docs\\notes.txt").substr(0, 75) + "...");
}

// Each row says what it is: a file that is gone, a file that is there, or the key's order list.
TEST_F(RegistryCleanerTest, EachRowSaysWhetherItsFileIsThereOrItIsTheOrderList) {
  machine.WriteFile("C:\\docs\\there.txt");
  machine.WriteText(Key("txt"), "a", "C:\\docs\\there.txt");
  machine.WriteText(Key("txt"), "b", "C:\\gone\\missing.txt");
  machine.WriteText(Key("txt"), "MRUList", "ba");
  machine.WriteText(Key("txt"), "c", "no file at all");
  RegistryRecorder sink;
  ScannedRows(sink);
  std::map<std::string, cleaning::RegistryEntryKind> kinds;
  for (const RegistryEntry& row : sink.rows) kinds[row.valueName] = row.kind;
  EXPECT_EQ(kinds, (std::map<std::string, cleaning::RegistryEntryKind>{
                       {"a", cleaning::RegistryEntryKind::ExistingFile},
                       {"b", cleaning::RegistryEntryKind::MissingFile},
                       {"MRUList", cleaning::RegistryEntryKind::Order},
                       {"c", cleaning::RegistryEntryKind::MissingFile},
                   }));
}

TEST_F(RegistryCleanerTest, TheScannedCounterGrowsByTwoForEverySubkey) {
  struct Case {
    std::vector<std::string> keys;  // below the history key
    uint64_t subkeys;
  };
  const std::vector<Case> cases = {
      {{}, 0}, {{"txt"}, 1}, {{"txt", "doc", "*"}, 3}, {{"a\\b\\c", "a\\d", "e"}, 5},  // a, a\b, a\b\c, a\d, e
  };
  for (const Case& test : cases) {
    platform::RegDeleteKeyTree(platform::HKEY_CURRENT_USER, kHistoryKey);
    machine.WriteText(kHistoryKey, "MRU", "x");
    for (const std::string& key : test.keys) machine.WriteText(Key(key), "a", "C:\\x.txt");
    RegistryRecorder sink;
    RegistryCleaner(machine.installDir()).Scan({}, sink);
    EXPECT_EQ(sink.counters.scanned, 2 * test.subkeys) << test.keys.size();
  }
}

TEST_F(RegistryCleanerTest, AnEmptyApplicationDataFolderListsNothing) {
  machine.WriteText(Key("txt"), "a", "C:\\gone\\file.txt");
  machine.WriteText("Volatile Environment", "APPDATA", "");
  RegistryCleaner cleaner(machine.installDir());
  EXPECT_FALSE(cleaner.ApplicationDataKnown());
  RegistryRecorder sink;
  cleaner.Scan({}, sink);
  EXPECT_TRUE(sink.rows.empty());
  EXPECT_EQ(sink.counters.scanned, 2u);
}

TEST_F(RegistryCleanerTest, TheBackupExportsTheFiveRootsWithRegedit) {
  machine.InstallRegistryEditor();
  machine.WriteText(Key("txt"), "a", "C:\\gone\\file.txt");
  RegistryCleaner cleaner(machine.installDir());
  RegistryRecorder sink;
  cleaner.BackupAndScan({}, sink);
  EXPECT_TRUE(cleaner.HasCompleteBackup());
  EXPECT_TRUE(sink.summary.backupComplete) << sink.summary.backupProblem;
  EXPECT_EQ(sink.summary.statusTextId, cleaning::IDS_REG_DONE);
  EXPECT_EQ(sink.phases,
            (std::vector<int>{cleaning::IDS_REG_BACKING_UP, cleaning::IDS_REG_SCANNING, cleaning::IDS_REG_DONE}));
  for (const char* root : RegistryCleaner::kBackupRoots) {
    const std::string text = testsupport::readFile(machine.host(cleaner.BackupFilePath(root)));
    EXPECT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u) << root;
  }
  const std::string user = testsupport::readFile(machine.host(cleaner.BackupFilePath("HKEY_CURRENT_USER")));
  EXPECT_NE(user.find("[HKEY_CURRENT_USER\\" + Key("txt") + "]"), std::string::npos);
  EXPECT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.counters.position, 8u);
}

TEST_F(RegistryCleanerTest, RepairRecordsEachTickedEntryAndRemovesTheWholeHistoryKey) {
  machine.InstallRegistryEditor();
  machine.WriteText(Key("txt"), "a", "C:\\gone\\a.txt");
  machine.WriteText(Key("txt"), "b", "C:\\gone\\b|piped.txt");
  machine.WriteText(Key("txt"), "MRUList", "ba");
  machine.WriteText(Key("doc"), "a", "C:\\gone\\kept.doc");
  RegistryCleaner cleaner(machine.installDir());
  RegistryRecorder scan;
  cleaner.BackupAndScan({}, scan);
  ASSERT_TRUE(cleaner.HasCompleteBackup()) << scan.summary.backupProblem;
  std::vector<RegistryEntry> rows = scan.rows;
  ASSERT_EQ(rows.size(), 4u);  // doc\a, txt\a, txt\b, txt\MRUList
  for (RegistryEntry& row : rows) row.ticked = row.keyPath.ends_with("txt") && row.valueName == "b";

  RegistryRecorder repair;
  cleaner.Repair(rows, {}, repair);
  EXPECT_EQ(repair.summary.repaired, 1u);
  EXPECT_EQ(repair.summary.failed, 0u);
  EXPECT_EQ(repair.summary.statusTextId, cleaning::IDS_REG_DONE);
  EXPECT_EQ(repair.counters.done, 4u);
  // The row's whole key went, with the values that were not ticked; the other key stays.
  EXPECT_FALSE(machine.KeyExists(Key("txt")));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, Key("doc"), "a"), "C:\\gone\\kept.doc");
  const std::filesystem::path index = machine.host(cleaner.IndexPath());
  EXPECT_EQ(CrLfLines(index),
            (std::vector<std::string>{" HKEY_CURRENT_USER|" + Key("txt") + "|b|C:\\gone\\b|piped.txt"}));
  EXPECT_TRUE(platform::getFileAttributes(cleaner.IndexPath()) & platform::FILE_ATTRIBUTE_HIDDEN);

  // A second repair of the same rows records the row again; its key is gone already.
  RegistryRecorder again;
  cleaner.Repair(rows, {}, again);
  EXPECT_EQ(again.summary.failed, 0u);
  EXPECT_EQ(CrLfLines(index).size(), 2u);

  // The whole-registry export is the way back: importing it brings the key again.
  platform::StartResult import = platform::startProcess("\"" + machine.installDir() + "\\regedit.exe\" /s \"" +
                                                        cleaner.BackupFilePath("HKEY_CURRENT_USER") + "\"");
  ASSERT_TRUE(import) << import.message;
  ASSERT_TRUE(import.process.waitForExit(-1));
  EXPECT_EQ(import.process.exitCode(), 0u);
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, Key("txt"), "b"), "C:\\gone\\b|piped.txt");
  EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, Key("txt"), "MRUList"), "ba");
}

TEST_F(RegistryCleanerTest, WithoutAWholeBackupTheRepairRemovesNothing) {
  struct Case {
    const char* what;
    const char* editor;  // the body of a stand-in regedit.exe; nullptr: none installed
  };
  const std::vector<Case> cases = {
      {"regedit.exe missing", nullptr},
      {"regedit.exe failing", "exit 1"},
      {"an export cut short", "printf 'REGEDIT4\\r\\n\\r\\n[HKEY_CLA' > \"{DIR}/$4_CLEAN.REG\"; kill -9 $$"},
      {"an export that made no file", "exit 0"},
      {"a file that is no export", "printf 'garbage' > \"{DIR}/$4_CLEAN.REG\"; exit 0"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    CleaningMachine machine;
    machine.WriteText(Key("txt"), "a", "C:\\gone\\a.txt");
    if (test.editor) {
      std::string body = test.editor;
      if (const size_t at = body.find("{DIR}"); at != std::string::npos)
        body.replace(at, 5, machine.host(machine.installDir() + "\\SystemBackup").string());
      machine.InstallRegistryEditorScript(body);
    }
    RegistryCleaner cleaner(machine.installDir());
    RegistryRecorder scan;
    cleaner.BackupAndScan({}, scan);
    EXPECT_FALSE(cleaner.HasCompleteBackup());
    EXPECT_FALSE(scan.summary.backupComplete);
    EXPECT_FALSE(scan.summary.backupProblem.empty());
    EXPECT_EQ(scan.summary.statusTextId, cleaning::IDS_REG_NO_BACKUP);
    ASSERT_EQ(scan.rows.size(), 1u);  // the list still shows what a repair would remove

    RegistryRecorder repair;
    cleaner.Repair(scan.rows, {}, repair);
    EXPECT_EQ(repair.summary.statusTextId, cleaning::IDS_REG_NO_BACKUP);
    EXPECT_EQ(repair.summary.repaired, 0u);
    EXPECT_TRUE(machine.KeyExists(Key("txt")));
    EXPECT_FALSE(machine.Exists(cleaner.IndexPath()));
  }
}

TEST_F(RegistryCleanerTest, AnExportLeftFromAnEarlierScanDoesNotPassForANewOne) {
  machine.WriteText(Key("txt"), "a", "C:\\gone\\a.txt");
  RegistryCleaner cleaner(machine.installDir());
  for (const char* root : RegistryCleaner::kBackupRoots)
    machine.WriteFile(cleaner.BackupFilePath(root), "REGEDIT4\r\n");
  machine.InstallRegistryEditorScript("exit 0");
  RegistryRecorder scan;
  cleaner.BackupAndScan({}, scan);
  EXPECT_FALSE(cleaner.HasCompleteBackup());
  for (const char* root : RegistryCleaner::kBackupRoots) EXPECT_FALSE(machine.Exists(cleaner.BackupFilePath(root)));
}

TEST_F(RegistryCleanerTest, AStopDuringTheBackupEndsTheWaitButNotTheExport) {
  const std::filesystem::path pidFile = machine.host("C:\\editor.pid");
  // The export that never ends: a program of the machine, so that the test can look at it and end it.
  const std::filesystem::path sleeper = machine.host(machine.installDir() + "\\sleeper.exe");
  std::filesystem::copy_file(PROBE_PROGRAM, sleeper);
  machine.InstallRegistryEditorScript("echo $$ > '" + pidFile.string() + "'\nexec '" + sleeper.string() +
                                      "' sleep 300");
  machine.WriteText(Key("txt"), "a", "C:\\gone\\a.txt");
  RegistryCleaner cleaner(machine.installDir());
  std::stop_source stop;
  RegistryRecorder sink;
  // The stop comes once the first export has started.
  sink.onCounters = [&](const cleaning::RegistryCounters& counters) {
    if (counters.position == 1) stop.request_stop();
  };
  machine.WriteFile(cleaner.BackupFilePath("HKEY_CLASSES_ROOT"), "REGEDIT4\r\n");
  cleaner.BackupAndScan(stop.get_token(), sink);
  EXPECT_TRUE(sink.summary.stopped);
  EXPECT_EQ(sink.summary.statusTextId, cleaning::IDS_REG_STOPPED);
  EXPECT_EQ(sink.phases.back(), cleaning::IDS_REG_STOPPED);
  EXPECT_TRUE(sink.rows.empty());
  EXPECT_FALSE(machine.Exists(cleaner.BackupFilePath("HKEY_CLASSES_ROOT")));
  EXPECT_FALSE(cleaner.HasCompleteBackup());

  // The export goes on; the test ends it.
  std::string pid;
  for (int tries = 0; tries < 2000 && pid.empty(); ++tries) {
    std::ifstream(pidFile) >> pid;
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(pid.empty());
  auto editor = platform::openProcess(std::stoi(pid));
  ASSERT_TRUE(editor);
  EXPECT_FALSE(editor->waitForExit(0));
  EXPECT_TRUE(editor->terminate(1));
}

// A key of the open/save history goes whole only when every ticked entry of it has its line: one
// that could not be recorded keeps its key, and the recorded entries of that key go one by one,
// whichever row comes first; a key beside it whose entries all have their lines still goes whole.
TEST_F(RegistryCleanerTest, AKeyHoldingAnEntryThatCouldNotBeRecordedIsNotDeleted) {
  machine.InstallRegistryEditor();
  for (const bool keptFirst : {false, true}) {
    SCOPED_TRACE(keptFirst ? "the kept entry first" : "the kept entry last");
    const std::string key = Key(keptFirst ? "first" : "last"), whole = Key(keptFirst ? "whole1" : "whole2");
    machine.WriteText(key, "a", "C:\\gone\\a.txt");
    machine.WriteText(key, "b", "C:\\gone\\line\nbreak.txt");  // no index line can carry it
    machine.WriteText(whole, "a", "C:\\gone\\a.doc");
    machine.WriteText(whole, "b", "C:\\gone\\b.doc");
    RegistryCleaner cleaner(machine.installDir());
    RegistryRecorder scan;
    cleaner.BackupAndScan({}, scan);
    ASSERT_TRUE(cleaner.HasCompleteBackup()) << scan.summary.backupProblem;
    std::vector<RegistryEntry> rows, wholeRows;
    for (const RegistryEntry& row : scan.rows) {
      if (platform::equalsIgnoringCase(row.keyPath, key)) rows.push_back(row);
      if (platform::equalsIgnoringCase(row.keyPath, whole)) wholeRows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(wholeRows.size(), 2u);
    if ((rows[0].valueName == "b") != keptFirst) std::swap(rows[0], rows[1]);
    // The rows of the two keys taken in turns.
    rows = {rows[0], wholeRows[0], rows[1], wholeRows[1]};

    RegistryRecorder repair;
    cleaner.Repair(rows, {}, repair);
    EXPECT_EQ(repair.summary.unrecorded, 1u);
    EXPECT_EQ(repair.summary.repaired, 3u);
    EXPECT_EQ(repair.summary.failed, 0u);
    ASSERT_TRUE(machine.KeyExists(key));
    EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, key, "b"), "C:\\gone\\line\nbreak.txt");
    EXPECT_EQ(platform::RegReadString(platform::HKEY_CURRENT_USER, key, "a"), std::nullopt);
    EXPECT_FALSE(machine.KeyExists(whole));
    // Each entry that went has its line, the kept one none.
    size_t lines = 0;
    for (const std::string& line : CrLfLines(machine.host(cleaner.IndexPath()))) {
      EXPECT_EQ(line.find("line"), std::string::npos) << line;
      lines += line.find(key + "|") != std::string::npos || line.find(whole + "|") != std::string::npos;
    }
    EXPECT_EQ(lines, 3u);
  }
}

TEST_F(RegistryCleanerTest, AnEntryWhoseBackupLineCannotBeWrittenStays) {
  machine.InstallRegistryEditor();
  machine.WriteText(Key("txt"), "a", "C:\\gone\\a.txt");
  machine.WriteText(Key("doc"), "a", "C:\\gone\\a.doc");
  RegistryCleaner cleaner(machine.installDir());
  RegistryRecorder scan;
  cleaner.BackupAndScan({}, scan);
  ASSERT_TRUE(cleaner.HasCompleteBackup()) << scan.summary.backupProblem;
  ASSERT_EQ(scan.rows.size(), 2u);

  platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
  RegistryRecorder repair;
  cleaner.Repair(scan.rows, {}, repair);
  platform::faults::clearFaults();
  EXPECT_EQ(repair.summary.unrecorded, 1u);
  EXPECT_EQ(repair.summary.repaired, 1u);
  EXPECT_TRUE(machine.KeyExists(Key("doc")));  // the first row, whose line was lost
  EXPECT_FALSE(machine.KeyExists(Key("txt")));
  EXPECT_EQ(CrLfLines(machine.host(cleaner.IndexPath())).size(), 1u);
}

// A repair with one step failing, with each error a disk or another program gives, or killed before
// the saved hive's rename: each entry is still in the registry or its line is in the index.
TEST_F(RegistryCleanerTest, NoFailingStepOfARepairLosesAnEntry) {
  using platform::faults::FileOperation;
  machine.InstallRegistryEditor();
  RegistryCleaner cleaner(machine.installDir());
  const auto recorded = [&](const std::string& key) {
    if (!machine.Exists(cleaner.IndexPath())) return false;
    for (const std::string& line : CrLfLines(machine.host(cleaner.IndexPath())))
      if (line.find("|" + key + "|") != std::string::npos) return true;
    return false;
  };
  const auto scanned = [&](const std::string& extension) {
    machine.WriteText(Key(extension), "a", "C:\\gone\\it's 100%; 기록 😀." + extension);
    RegistryRecorder scan;
    cleaner.BackupAndScan({}, scan);
    EXPECT_TRUE(cleaner.HasCompleteBackup()) << scan.summary.backupProblem;
    return scan.rows;
  };
  const FileOperation steps[] = {FileOperation::Open, FileOperation::Write, FileOperation::Read, FileOperation::Move,
                                 FileOperation::Commit};
  const long errors[] = {platform::ERROR_ACCESS_DENIED, platform::ERROR_SHARING_VIOLATION, platform::ERROR_DISK_FULL};
  int round = 0;
  for (const FileOperation step : steps) {
    for (const long error : errors) {
      SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)) + ", error " + std::to_string(error));
      const std::string extension = "x" + std::to_string(++round);
      const auto rows = scanned(extension);
      platform::faults::failNext(step, error);
      RegistryRecorder repair;
      cleaner.Repair(rows, {}, repair);
      platform::faults::clearFaults();
      EXPECT_TRUE(machine.KeyExists(Key(extension)) || recorded(Key(extension)));
    }
  }
  const auto rows = scanned("killed");
  EXPECT_EXIT(
      {
        platform::faults::killAtNext(FileOperation::Commit);
        RegistryRecorder repair;
        cleaner.Repair(rows, {}, repair);
        std::exit(0);  // reached only when no hive was saved
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(machine.KeyExists(Key("killed")));
  EXPECT_TRUE(recorded(Key("killed")));
  RegistryRecorder repair;
  cleaner.Repair(scanned("killed"), {}, repair);
  EXPECT_FALSE(machine.KeyExists(Key("killed")));
}

// Each index line is one record, read by splitting at its first three bars (the data takes the rest).
// An entry whose line could not be read back as written (a bar in its key or value name, a line break
// anywhere) is counted as unrecorded and left where it is.
TEST_F(RegistryCleanerTest, HostileTextsAreRecordedAsWrittenOrLeftAlone) {
  struct Case {
    std::string key;
    std::string data;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {"txt", "C:\\gone\\it's \"quoted\" | piped 한글 😀.txt", true},
      {"hwp", "C:\\gone\\100%; 문서 ''.hwp", true},
      {"doc", "C:\\gone\\line\r\nbreak.doc", false},
      {"log", "C:\\gone\\line\nbreak.log", false},
      {"a|b", "C:\\gone\\piped key.ab", false},
  };
  machine.InstallRegistryEditor();
  for (const Case& c : cases) machine.WriteText(Key(c.key), "a", c.data);
  RegistryCleaner cleaner(machine.installDir());
  RegistryRecorder scan;
  cleaner.BackupAndScan({}, scan);
  ASSERT_TRUE(cleaner.HasCompleteBackup()) << scan.summary.backupProblem;
  ASSERT_EQ(scan.rows.size(), cases.size());
  RegistryRecorder repair;
  cleaner.Repair(scan.rows, {}, repair);
  EXPECT_EQ(repair.summary.unrecorded, 3u);

  std::map<std::string, std::string> dataOfKey;  // what the index says, split as a reader splits it
  for (const std::string& line : CrLfLines(machine.host(cleaner.IndexPath()))) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (int bar = 0; bar < 3; ++bar) {
      const size_t at = line.find('|', from);
      ASSERT_NE(at, std::string::npos) << line;
      fields.push_back(line.substr(from, at - from));
      from = at + 1;
    }
    EXPECT_EQ(fields[2], "a") << line;
    dataOfKey[fields[1]] = line.substr(from);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(machine.KeyExists(Key(c.key)), !c.recorded);
    if (c.recorded)
      EXPECT_EQ(dataOfKey[Key(c.key)], c.data);
    else
      EXPECT_EQ(dataOfKey.count(Key(c.key)), 0u);
  }
}

}  // namespace
}  // namespace cleaning_tests
