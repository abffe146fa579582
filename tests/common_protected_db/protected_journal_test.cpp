// The journal of a protected database (CProtectedDB with WriteBackForm::Journal) on real protected
// files: what readers see, when the file is written whole instead, damaged and stale journals, a
// writer killed at each step, and a reader beside a writer in another process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/protected_db.h"
#include "common/protected_db/protected_file.h"
#include "common/protected_db/protected_journal.h"
#include "common/protected_db/working_copies.h"
#include "common/protected_db/working_folders.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/common_protected_db/fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using common::CProtectedDB;
using testsupport::readFile;
using testsupport::writeFile;
constexpr auto kJournal = CProtectedDB::WriteBackForm::Journal;

class ProtectedJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = *platform::toHostPath(*common::TemporaryFolder());
    fs::create_directories(temp_);
  }

  // A protected database, written whole as every writer before the journal wrote it, holding table
  // t (keyed) with the given names.
  std::string ProtectedDatabase(const std::string& name, const std::vector<std::string>& names) {
    const std::string plain = (scratch_ / (name + ".plain")).string();
    {
      CppSQLite3DB db;
      db.Open(plain);
      db.ExecuteUpdate("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL);");
      for (const std::string& row : names) db.ExecuteUpdate("INSERT INTO t (name) VALUES (?);", {row});
    }
    const std::string path = (scratch_ / name).string();
    EXPECT_TRUE(common::Protect(plain, path));
    fs::remove(plain);
    return path;
  }

  static std::vector<std::string> Names(CppSQLite3DB& db) {
    std::vector<std::string> names;
    for (CppSQLite3Query query = db.ExecuteQuery("SELECT name FROM t ORDER BY id;"); !query.IsEof(); query.NextRow())
      names.push_back(query.GetString(0));
    return names;
  }
  static std::vector<std::string> NamesIn(const std::string& path) {
    CProtectedDB db(path, false);
    return Names(db.Database());
  }
  // What a reader that knows no journal sees: the protected file alone.
  std::vector<std::string> NamesInTheFileAlone(const std::string& path) {
    const std::string plain = (scratch_ / "alone.plain").string();
    fs::remove(plain);
    EXPECT_EQ(common::UnprotectFile(path, plain), common::UnprotectOutcome::Written);
    CppSQLite3DB db;
    db.Open(plain);
    return Names(db);
  }
  static void Add(const std::string& path, const std::vector<std::string>& names) {
    CProtectedDB db(path, true, true, std::nullopt, kJournal);
    for (const std::string& name : names) db.Database().ExecuteUpdate("INSERT INTO t (name) VALUES (?);", {name});
    db.Save(false);
  }
  // True when a journal with records for the file as it is now lies beside it (a whole write-back
  // leaves its journal stale, and the next record replaces it).
  static bool HasJournal(const std::string& path) {
    const std::optional<std::string> journal = platform::readWholeFile(common::JournalPathOf(path));
    const std::optional<std::string> file = platform::readWholeFile(path);
    return journal && file &&
           !common::ReadJournal(*journal, common::ContentDigestOf(*file), std::nullopt).changesets.empty();
  }

  testsupport::TemporaryPrefix prefix_;
  testsupport::ScratchFolder scratch_;
  fs::path temp_;
};

// A few rows go to the journal: the protected file keeps its bytes (and opens as it did, in every
// reader), while every opening through CProtectedDB and CProtectedMemoryDB sees them; a writer that
// writes the file whole takes the journal in and drops it.
TEST_F(ProtectedJournalTest, RowsInTheJournalReachEveryReaderAndTheFileKeepsItsBytes) {
  const std::string path = ProtectedDatabase("h.xdb", {"one"});
  const std::string before = readFile(path);
  Add(path, {"two"});
  {
    CProtectedDB db(path, true, true, std::nullopt, kJournal);
    db.Database().ExecuteUpdate("INSERT INTO t (name) VALUES ('three');");
    db.Database().ExecuteUpdate("UPDATE t SET name = 'ONE' WHERE name = 'one';");
    db.Save(true);  // and on, in the same opening
    EXPECT_EQ(Names(db.Database()), (std::vector<std::string>{"ONE", "two", "three"}));
    db.Database().ExecuteUpdate("DELETE FROM t WHERE name = 'two';");
  }
  EXPECT_EQ(readFile(path), before);
  EXPECT_TRUE(HasJournal(path));
  EXPECT_EQ(NamesInTheFileAlone(path), std::vector<std::string>{"one"});
  EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"ONE", "three"}));
  {
    common::CProtectedMemoryDB memory(path);
    EXPECT_EQ(Names(memory.Database()), (std::vector<std::string>{"ONE", "three"}));
  }
  {
    CProtectedDB whole(path, true);  // written back whole
    whole.Database().ExecuteUpdate("INSERT INTO t (name) VALUES ('four');");
  }
  EXPECT_FALSE(HasJournal(path));
  EXPECT_EQ(NamesInTheFileAlone(path), (std::vector<std::string>{"ONE", "three", "four"}));
  EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"ONE", "three", "four"}));
  // An opening that changes nothing writes nothing.
  const std::string written = readFile(path);
  { CProtectedDB db(path, true, true, std::nullopt, kJournal); }
  EXPECT_EQ(readFile(path), written);
  EXPECT_FALSE(HasJournal(path));
}

// The working copy of an opening that only reads, or of one whose changes go to the journal, is
// held in memory: no file of the temporary folder holds a byte of it while it is open, through a
// journal record and more changes; grown past its room it reaches its file, and goes with its
// opening, and a whole write-back from it holds every change. A writer of the whole file works on a
// file, as before.
TEST_F(ProtectedJournalTest, TheWorkingCopyOfAReaderOrAJournalWriterIsHeldInMemory) {
  const std::string marker = "marker \xED\x95\x9C";
  const std::string path = ProtectedDatabase("m.xdb", {marker + " one"});
  const auto inTheClear = [&] {
    for (const auto& entry : fs::directory_iterator(temp_))
      if (entry.is_regular_file() && readFile(entry.path()).find(marker) != std::string::npos) return true;
    return false;
  };
  {
    CProtectedDB reader(path, false);
    EXPECT_EQ(Names(reader.Database()).size(), 1u);
    EXPECT_FALSE(inTheClear());
  }
  {
    CProtectedDB db(path, true, true, std::nullopt, kJournal);
    db.Database().ExecuteUpdate("INSERT INTO t (name) VALUES (?);", {marker + " two"});
    db.Save(true);
    EXPECT_TRUE(HasJournal(path));
    db.Database().ExecuteUpdate("INSERT INTO t (name) VALUES (?);", {marker + " three"});
    EXPECT_EQ(Names(db.Database()).size(), 3u);
    EXPECT_FALSE(inTheClear());
    db.Database().ExecuteUpdate("INSERT INTO t (name) VALUES (?);", {marker + std::string(2 << 20, 'x')});
    EXPECT_TRUE(inTheClear()) << "grown past its room, the working copy is a file";
  }
  EXPECT_FALSE(inTheClear()) << "the working copy goes with its opening";
  EXPECT_FALSE(HasJournal(path)) << "written back whole";
  EXPECT_EQ(NamesInTheFileAlone(path).size(), 4u);
  {
    CProtectedDB whole(path, true);
    EXPECT_TRUE(inTheClear()) << "a writer of the whole file works on a file";
  }
  EXPECT_FALSE(inTheClear());
}

// What a journal record cannot carry, or should not, is written back whole, the journal dropped.
TEST_F(ProtectedJournalTest, ChangesARecordCannotCarryAreWrittenBackWhole) {
  struct Case {
    const char* what;
    std::function<void(CppSQLite3DB&)> change;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"a new table",
       [](CppSQLite3DB& db) { db.ExecuteUpdate("CREATE TABLE u (id INTEGER PRIMARY KEY);"); },
       {"one", "two"}},
      {"a table without a key",
       [](CppSQLite3DB& db) {
         db.ExecuteUpdate("CREATE TABLE v (name TEXT);");
         db.ExecuteUpdate("INSERT INTO v VALUES ('x');");
       },
       {"one", "two"}},
      {"more rows than a record holds",
       [](CppSQLite3DB& db) {
         db.ExecuteUpdate("BEGIN;");
         for (uint64_t n = 0; n <= common::ChangeRecorder::kMostRows; ++n)
           db.ExecuteKept("INSERT INTO t (name) VALUES (?);", {"many"});
         db.ExecuteUpdate("DELETE FROM t WHERE name = 'many';");
         db.ExecuteUpdate("COMMIT;");
       },
       {"one", "two"}},
      {"a change as large as the journal may grow",
       [](CppSQLite3DB& db) { db.ExecuteUpdate("INSERT INTO t (name) VALUES (?);", {std::string(70000, 'x')}); },
       {"one", "two", std::string(70000, 'x')}},
  };
  for (const Case& c : cases) {
    const std::string path = ProtectedDatabase(std::string("w") + c.what[2] + ".xdb", {"one"});
    Add(path, {"two"});  // a journal to take in
    ASSERT_TRUE(HasJournal(path)) << c.what;
    {
      CProtectedDB db(path, true, true, std::nullopt, kJournal);
      c.change(db.Database());
    }
    EXPECT_FALSE(HasJournal(path)) << c.what;
    EXPECT_EQ(NamesInTheFileAlone(path), c.names) << c.what;
    EXPECT_EQ(NamesIn(path), c.names) << c.what;
  }
  // A missing file is made whole, never a journal of nothing.
  const std::string fresh = (scratch_ / "fresh.xdb").string();
  {
    CProtectedDB db(fresh, true, true, std::nullopt, kJournal);
    db.Database().ExecuteUpdate("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL);");
    db.Database().ExecuteUpdate("INSERT INTO t (name) VALUES ('first');");
  }
  EXPECT_FALSE(HasJournal(fresh));
  EXPECT_EQ(NamesInTheFileAlone(fresh), std::vector<std::string>{"first"});
}

// A protected file that may not change (read-only, held open exclusively by another program) takes
// no journal record either: the changes wait in a pending copy, as a whole write-back's do.
TEST_F(ProtectedJournalTest, AFileThatMayNotChangeTakesNoRecord) {
  std::optional<platform::File> holder;
  const std::pair<const char*, std::function<void(const std::string&, bool)>> locks[] = {
      {"read-only",
       [](const std::string& path, bool on) {
         fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         on ? fs::perm_options::remove : fs::perm_options::add);
       }},
      {"held exclusively",
       [&holder](const std::string& path, bool on) {
         if (on)
           holder = platform::File::open(path, platform::File::Read, platform::File::Disposition::OpenExisting,
                                         {.exclusive = true});
         else
           holder.reset();
       }},
  };
  for (const auto& [what, lock] : locks) {
    const std::string path = ProtectedDatabase(std::string("ro-") + what[0] + ".xdb", {"one"});
    Add(path, {"two"});
    const std::string journal = readFile(common::JournalPathOf(path));
    {
      CProtectedDB db(path, true, true, std::nullopt, kJournal);
      db.Database().ExecuteUpdate("INSERT INTO t (name) VALUES ('three');");
      lock(path, true);
      EXPECT_THROW(db.Save(false), std::runtime_error) << what;
      lock(path, false);
    }
    EXPECT_EQ(readFile(common::JournalPathOf(path)), journal) << what;
    EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"one", "two"})) << what;
    Add(path, {"four"});  // takes the pending copy up
    EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"one", "two", "three", "four"})) << what;
    EXPECT_FALSE(HasJournal(path)) << what;
  }
}

// The journal grows only to a share of its file: then the file is written whole.
TEST_F(ProtectedJournalTest, AJournalGrownPastItsShareIsTakenIntoTheFile) {
  const std::string path = ProtectedDatabase("g.xdb", {"zero"});
  std::vector<std::string> names{"zero"};
  bool folded = false;
  for (int n = 0; n < 100 && !folded; ++n) {
    // Rows that deflate cannot shrink, so that the journal grows by their size.
    const std::string name = protected_db_tests::RandomBytes(1500, static_cast<unsigned>(n) + 1);
    std::string printable;
    for (const char c : name) printable += static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    names.push_back(printable);
    Add(path, {printable});
    folded = !HasJournal(path);
    EXPECT_LE(fs::exists(common::JournalPathOf(path)) ? fs::file_size(common::JournalPathOf(path)) : 0, 64u << 10);
  }
  EXPECT_TRUE(folded);
  EXPECT_EQ(NamesInTheFileAlone(path), names);
  EXPECT_EQ(NamesIn(path), names);
}

// A journal of another content (the file written whole since by a writer that left it, or
// replaced by an update) is never applied; a damaged record ends the journal where it stands, and the
// next record replaces it.
TEST_F(ProtectedJournalTest, StaleAndDamagedJournalsApplyNothingWrong) {
  const std::string path = ProtectedDatabase("s.xdb", {"one"});
  Add(path, {"two"});
  // Replaced whole by a program that knows no journal (an update of the file).
  const std::string replaced = ProtectedDatabase("replacement.xdb", {"new"});
  fs::copy_file(replaced, path, fs::copy_options::overwrite_existing);
  EXPECT_EQ(NamesIn(path), std::vector<std::string>{"new"});
  Add(path, {"after"});
  EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"new", "after"}));

  // Damaged: the second of three records has one byte changed, or is cut short.
  const std::string damagedPath = ProtectedDatabase("d.xdb", {"one"});
  Add(damagedPath, {"two"});
  const uint64_t firstEnd = fs::file_size(common::JournalPathOf(damagedPath));
  Add(damagedPath, {"three"});
  const uint64_t secondEnd = fs::file_size(common::JournalPathOf(damagedPath));
  Add(damagedPath, {"four"});
  const std::string whole = readFile(common::JournalPathOf(damagedPath));
  const std::pair<const char*, std::string> damages[] = {
      {"a byte changed",
       [&] {
         std::string bytes = whole;
         bytes[firstEnd + 8 + 40] ^= 0x20;
         return bytes;
       }()},
      {"cut short", whole.substr(0, secondEnd - 3)},
      {"a length beyond the end",
       [&] {
         std::string bytes = whole.substr(0, secondEnd);
         bytes[firstEnd + 7] = '\x7f';
         return bytes;
       }()},
  };
  for (const auto& [what, bytes] : damages) {
    writeFile(common::JournalPathOf(damagedPath), bytes);
    EXPECT_EQ(NamesIn(damagedPath), (std::vector<std::string>{"one", "two"})) << what;
    Add(damagedPath, {"five"});
    EXPECT_EQ(NamesIn(damagedPath), (std::vector<std::string>{"one", "two", "five"})) << what;
  }
}

// A writer killed at each step of a journal write or of the whole write-back that takes the journal
// in: the history reads as before the write or after it, and the next writer works.
TEST_F(ProtectedJournalTest, AWriterKilledAtAnyStepLeavesTheOldOrTheNewHistory) {
  using platform::faults::FileOperation;
  struct Step {
    const char* what;
    bool journalFirst;  // a journal is there before the write
    FileOperation operation;
    int passing;
  };
  const Step steps[] = {
      {"first record, before its rename", false, FileOperation::Commit, 0},
      {"appended record, before its length", true, FileOperation::Write, 0},
      {"appended record, between its length and its body", true, FileOperation::Write, 1},
      {"whole write-back, before its rename", false, FileOperation::Commit, 0},
      {"whole write-back, after its rename (its working copy going)", false, FileOperation::Delete, 0},
  };
  int round = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string path = ProtectedDatabase("k" + std::to_string(++round) + ".xdb", {"one"});
    const bool whole = std::string(step.what).rfind("whole", 0) == 0;
    if (step.journalFirst || whole) Add(path, {"two"});
    const std::vector<std::string> old = NamesIn(path);
    std::vector<std::string> changed = old;
    const std::string row = whole ? std::string(70000, 'w') : "killed";
    changed.push_back(row);
    EXPECT_EXIT(
        {
          CProtectedDB db(path, true, true, std::nullopt, kJournal);
          // The large row is too large for the journal: written back whole, then the journal dropped.
          db.Database().ExecuteUpdate("INSERT INTO t (name) VALUES (?);", {row});
          platform::faults::killAtNext(step.operation, step.passing);
          db.Save(false);
          std::exit(0);  // never reached: the kill comes first
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const std::vector<std::string> after = NamesIn(path);
    EXPECT_TRUE(after == old || after == changed) << after.size();
    if (step.operation == FileOperation::Delete) {
      EXPECT_EQ(after, changed);  // renamed before the kill
    }
    Add(path, {"next"});
    std::vector<std::string> expected = after;
    expected.push_back("next");
    EXPECT_EQ(NamesIn(path), expected);
  }
}

// A reader in this process beside a writer in another one that adds a row at a time, to the journal
// and now and then to the whole file: each reading holds rows 1..k whole, k never going back.
TEST_F(ProtectedJournalTest, AReaderBesideAWriterSeesEveryRowUpToSomeRowAndNeverLess) {
  const std::string path = ProtectedDatabase("c.xdb", {"0"});
  constexpr int kRows = 120;
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int n = 1; n <= kRows; ++n) {
      // Rows of 2,000 characters that deflate cannot shrink much, so that the journal is taken into
      // the file every few dozen rows.
      std::string name = std::to_string(n) + ":";
      const std::string noise = protected_db_tests::RandomBytes(2000, static_cast<unsigned>(n));
      for (const char c : noise) name += static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
      Add(path, {name});
    }
    _exit(0);
  }
  int last = 1;
  int status = 0;
  bool done = false;
  while (!done) {
    done = waitpid(writer, &status, WNOHANG) == writer;
    const std::vector<std::string> names = NamesIn(path);
    for (size_t n = 0; n < names.size(); ++n)
      ASSERT_EQ(names[n].substr(0, names[n].find(':')), std::to_string(n)) << "row " << n << " of " << names.size();
    ASSERT_GE(static_cast<int>(names.size()), last);
    last = static_cast<int>(names.size());
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(last, kRows + 1);
  // The file alone holds rows 1..k too, k being where the journal was last taken in.
  const std::vector<std::string> alone = NamesInTheFileAlone(path);
  for (size_t n = 0; n < alone.size(); ++n) EXPECT_EQ(alone[n].substr(0, alone[n].find(':')), std::to_string(n));
  EXPECT_GT(alone.size(), 1u);
}

}  // namespace
