// The quarantine of one file from the alarm dialog: its copy before its deletion, a history row of
// its own, the programs holding it ended, and nothing lost when a step fails.
#include <csignal>
#include <functional>
#include <regex>
#include <set>

#include "common/protected_db/protected_file.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "tests/sentinel_protection/protection_machine.h"

namespace sentineltest {
namespace {

using platform::faults::FileOperation;
using sentinel::QuarantineOutcome;

// Fixture that owns one FilterService built from the machine's install folder, alarm, notices and
// fast timing; each test quarantines through it, then reads back the quarantine folder and the
// history, and restores copies to check them.
class QuarantineTest : public ProtectionMachine {
 protected:
  // beforehand: runs once the history database is open (a fault injected then hits the quarantine).
  QuarantineOutcome Quarantine(const std::string& path, const std::string& virusName = kVirusName,
                               const std::function<void()>& beforehand = {}) {
    // The history is opened before beforehand runs, so a fault armed there is not used up by the
    // database's own opening and lands on the first matching operation inside the quarantine.
    common::CProtectedDB history(HistoryPath(), true);
    if (beforehand) beforehand();
    const QuarantineOutcome outcome =
        service.Quarantine(path, virusName, history.Database(), {}, virus::WriteBackOf(history));
    // Faults are cleared before the history is saved, so an armed fault the quarantine never
    // reached cannot hit this save or leak into the next case of a loop.
    platform::faults::clearFaults();
    history.Save();
    return outcome;
  }
  // Returns bare file names, not paths; when the folder does not exist the list is empty instead
  // of the directory iterator throwing.
  std::vector<std::string> Copies() const {
    std::vector<std::string> names;
    const fs::path folder = Host(InstallDirWithoutSeparator() + "\\file_backup");
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  }
  // Each restore writes the same target and overwrites the one before, so a copy must be compared
  // as soon as it is restored.
  std::string Restored(const std::string& copyPath) {
    const std::string target = "C:\\restored.bin";
    EXPECT_EQ(common::UnprotectFile(copyPath, target), common::UnprotectOutcome::Written);
    return testsupport::readFile(Host(target));
  }

  // Built with the fixture, so each test has its own service without calling Start.
  sentinel::FilterService service{kInstallDir, alarm, notices, FastTiming()};
};

// The history is seeded with row 7, so the two quarantines must take indexes 8 and 9 from it, and
// the table ends with three rows.
TEST_F(QuarantineTest, EachFileGetsItsOwnHistoryRowAndACopyThatRestoresByteForByte) {
  {
    common::CProtectedDB history(HistoryPath(), true);
    history.Database().ExecuteUpdate("INSERT INTO scan_history VALUES (7, '2024-05-01 10:00:00', 2, 2);");
  }
  const std::string small = "C:\\users\\kim\\받은 파일\\O'Brien; notes.exe";
  // A non-repeating fill of 11 MiB: byte i is i*7919 mod 251 (byte 1 is 138). A copy that drops or
  // shifts any block fails the byte-for-byte restore below.
  std::string large(11 * 1024 * 1024, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7919 % 251);
  // The marker goes at the very end, past the first 11 MiB.
  large += Infected();
  const std::string big = "C:\\data\\big archive.iso";
  Write(small, Infected());
  Write(big, large);

  EXPECT_EQ(Quarantine(small), QuarantineOutcome::Quarantined);
  EXPECT_EQ(Quarantine(big, "Other.Name"), QuarantineOutcome::Quarantined);
  EXPECT_FALSE(fs::exists(Host(small)));
  EXPECT_FALSE(fs::exists(Host(big)));

  const auto history = HistoryRows("SELECT idx, time, type, result FROM scan_history ORDER BY idx;");
  ASSERT_EQ(history.size(), 3u);
  // Each new scan_history row must have a full date and time, type 2 and result 1.
  const std::regex row(R"((\d+)\|\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\|2\|1)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(history[1], match, row)) << history[1];
  EXPECT_EQ(match[1], "8");
  ASSERT_TRUE(std::regex_match(history[2], match, row)) << history[2];
  EXPECT_EQ(match[1], "9");

  const auto deleted =
      HistoryRows("SELECT idx, history_idx, virus_name, old_path, cur_path FROM deleted_file ORDER BY idx;");
  ASSERT_EQ(deleted.size(), 2u);
  const std::string folder = InstallDirWithoutSeparator() + "\\file_backup\\";
  // The single-digit groups are enough here, since only 1, 8 and 9 occur.
  const std::regex quarantined(R"((\d)\|(\d)\|([^|]*)\|([^|]*)\|(.*))");
  ASSERT_TRUE(std::regex_match(deleted[0], match, quarantined)) << deleted[0];
  EXPECT_EQ(match[1], "1");
  EXPECT_EQ(match[2], "8");
  EXPECT_EQ(match[3], kVirusName);
  EXPECT_EQ(match[4], small);
  const std::string smallCopy = match[5];
  ASSERT_TRUE(std::regex_match(deleted[1], match, quarantined)) << deleted[1];
  EXPECT_EQ(match[2], "9");
  EXPECT_EQ(match[3], "Other.Name");
  EXPECT_EQ(match[4], big);
  const std::string bigCopy = match[5];
  // Every regex metacharacter in the folder path (its backslashes and dot) is escaped, so the
  // folder matches literally and the copy's name must be 32 uppercase hex digits plus .zf.
  EXPECT_TRUE(std::regex_match(
      smallCopy,
      std::regex(std::regex_replace(folder, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)") + "[0-9A-F]{32}\\.zf")))
      << smallCopy;
  EXPECT_EQ(Copies().size(), 2u);
  EXPECT_EQ(Restored(smallCopy), Infected());
  EXPECT_EQ(Restored(bigCopy), large);
}

TEST_F(QuarantineTest, AFileWhoseCopyCannotBeMadeIsNeverDeleted) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
  };
  const std::string quarantineFolder = InstallDirWithoutSeparator() + "\\file_backup";
  // Three ways for the copy to fail: a failed write, a failed open, and a plain file where the
  // folder must be created.
  const Case cases[] = {
      {"the disk is full", [] { platform::faults::failNext(FileOperation::Write, platform::ERROR_DISK_FULL); }},
      {"the file cannot be read", [] { platform::faults::failNext(FileOperation::Open, platform::ERROR_READ_FAULT); }},
      {"a file has the quarantine folder's name",
       [&] {
         fs::remove_all(Host(quarantineFolder));
         testsupport::writeFile(Host(quarantineFolder), "in the way");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "C:\\kept\\file.exe";
    Write(path, Infected());
    // Besides the outcome, the original must be untouched and neither table may have gained a row.
    EXPECT_EQ(Quarantine(path, kVirusName, c.breakIt), QuarantineOutcome::CopyNotMade);
    EXPECT_EQ(testsupport::readFile(Host(path)), Infected());
    EXPECT_TRUE(HistoryRows("SELECT * FROM deleted_file;").empty());
    EXPECT_TRUE(HistoryRows("SELECT * FROM scan_history;").empty());
    // In the third case the folder's name is a file, and listing it would throw.
    if (fs::is_directory(Host(quarantineFolder))) {
      EXPECT_TRUE(Copies().empty());
    }
    // Resets the next case; in the third case this removes the blocking file.
    fs::remove_all(Host(quarantineFolder));
  }
}

// The copy is already made when the deletion fails, so the quarantine must remove it, and no
// deleted_file row may name it.
TEST_F(QuarantineTest, AFileThatCannotBeDeletedStaysAndItsCopyGoes) {
  const std::string path = "C:\\stays.exe";
  Write(path, Infected());
  EXPECT_EQ(Quarantine(path, kVirusName,
                       [] { platform::faults::failNext(FileOperation::Delete, platform::ERROR_ACCESS_DENIED); }),
            QuarantineOutcome::NotDeleted);
  EXPECT_EQ(testsupport::readFile(Host(path)), Infected());
  EXPECT_TRUE(Copies().empty());
  EXPECT_TRUE(HistoryRows("SELECT * FROM deleted_file;").empty());
}

TEST_F(QuarantineTest, AProgramRunningFromTheFileIsEndedAndTheQuarantineTriedAgain) {
  const std::string path = "C:\\Program Files\\held app\\held.exe";
  // The holder program's bytes with the marker appended, so it both runs and is detected;
  // owner_all adds the execute bit.
  Write(path, testsupport::readFile(SENTINEL_HOLDER) + Infected());
  fs::permissions(Host(path), fs::perms::owner_all);
  testsupport::ScratchFolder scratch;
  const fs::path ready = scratch / "ready";
  auto started = platform::startProcess("\"" + path + "\" " + ready.string());
  ASSERT_TRUE(started) << started.message;
  // The holder writes the ready file once it runs, so the quarantine starts only while the file is
  // in use.
  ASSERT_TRUE(testsupport::eventually([&] { return fs::exists(ready); }));

  EXPECT_EQ(Quarantine(path), QuarantineOutcome::Quarantined);
  EXPECT_EQ(testsupport::exitCodeOf(started.process), 0u);
  EXPECT_FALSE(fs::exists(Host(path)));
  // history_idx is 1 because this test starts with an empty history.
  EXPECT_EQ(HistoryRows("SELECT history_idx, old_path FROM deleted_file;"), std::vector<std::string>{"1|" + path});
}

// Dropping deleted_file makes the row insert fail inside the quarantine.
TEST_F(QuarantineTest, WhenTheHistoryCannotTakeItsRowsTheFileIsPutBack) {
  {
    common::CProtectedDB history(HistoryPath(), true);
    history.Database().ExecuteUpdate("DROP TABLE deleted_file;");
  }
  const std::string path = "C:\\put back.exe";
  Write(path, Infected());
  common::CProtectedDB history(HistoryPath(), true);
  // That failure leaves the quarantine as an exception, not as an outcome, and the file must be
  // back in its place with no copy left.
  EXPECT_THROW(service.Quarantine(path, kVirusName, history.Database()), CppSQLite3Exception);
  EXPECT_EQ(testsupport::readFile(Host(path)), Infected());
  EXPECT_TRUE(Copies().empty());
}

// A kill at any step of the quarantine, or as the dialog's treatment closes the history: the file
// is in its place byte for byte, or a history row names a copy that restores it. A copy no row names
// is left over only beside a file still in its place.
TEST_F(QuarantineTest, AProgramKilledDuringAQuarantineLosesNothing) {
  // Korean, an apostrophe, a percent sign, a semicolon and an emoji check that the path survives
  // the copy and the history rows whole.
  const std::string path = "C:\\받은 파일\\O'Brien 100%; 😀.exe";
  // The replacements of a treatment, counted from 0: the copy, the history's write-back, then the
  // write-back that takes rows back (or the last one, as the history closes).
  struct Kill {
    const char* when;
    std::function<void()> arm;
    bool fileStays;
    size_t rows;
  } kills[] = {
      {"before the copy's rename", [] { platform::faults::killAtNext(FileOperation::Commit, 0); }, true, 0},
      {"before the history's rename", [] { platform::faults::killAtNext(FileOperation::Commit, 1); }, true, 0},
      {"before the file's removal", [] { platform::faults::killAtNext(FileOperation::Delete, 0); }, true, 1},
      {"at the history's last write-back", [] { platform::faults::killAtNext(FileOperation::Commit, 2); }, false, 1},
      {"before the history's rename that takes back the rows of a file that would not go",
       [] {
         // The failed delete makes the quarantine take its rows back, and the kill is armed on
         // that write-back.
         platform::faults::failNext(FileOperation::Delete, platform::ERROR_ACCESS_DENIED);
         platform::faults::killAtNext(FileOperation::Commit, 2);
       },
       true, 1},
  };
  const std::string folder = InstallDirWithoutSeparator() + "\\file_backup\\";
  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.when);
    Write(path, Infected());
    // The block runs in a child process, so the kill ends only the child; the parent then checks
    // what is left on disk.
    EXPECT_EXIT(
        {
          // As the alarm dialog's treatment: the history open, the file quarantined, the history closed.
          common::CProtectedDB history(HistoryPath(), true);
          kill.arm();
          service.Quarantine(path, kVirusName, history.Database(), {}, virus::WriteBackOf(history));
          history.Save();
          std::exit(0);  // reached only when the step never came
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const bool stays = fs::exists(Host(path));
    EXPECT_EQ(stays, kill.fileStays);
    // Every row must name this file as its old path; the copies it names are gathered to be
    // checked.
    const auto rows = HistoryRows("SELECT old_path, cur_path FROM deleted_file;");
    EXPECT_EQ(rows.size(), kill.rows);
    std::set<std::string> listed;
    for (const std::string& row : rows) {
      EXPECT_EQ(row.substr(0, row.find('|')), path);
      listed.insert(row.substr(row.find('|') + 1));
    }
    // Each row names a copy that restores the file whole, in its place or not.
    for (const std::string& copy : listed) EXPECT_EQ(Restored(copy), Infected()) << copy;
    if (stays) {
      EXPECT_EQ(testsupport::readFile(Host(path)), Infected());
    } else {
      // When the file is gone, a row must name its copy, and each .zf copy in the folder must be
      // named by a row, so no orphan copy is left.
      EXPECT_FALSE(listed.empty()) << "the file is gone and no history row names its copy";
      for (const std::string& name : Copies())
        if (std::regex_match(name, std::regex("[0-9A-F]{32}\\.zf"))) EXPECT_EQ(listed.count(folder + name), 1u) << name;
    }
    // Clears the file's folder, the copies and both tables, so the next kill starts with no file,
    // no copy and no rows, and its row count is compared from zero.
    fs::remove_all(Host("C:\\받은 파일"));
    fs::remove_all(Host(folder));
    common::CProtectedDB history(HistoryPath(), true);
    history.Database().ExecuteUpdate("DELETE FROM deleted_file;");
    history.Database().ExecuteUpdate("DELETE FROM scan_history;");
  }
}

}  // namespace
}  // namespace sentineltest
