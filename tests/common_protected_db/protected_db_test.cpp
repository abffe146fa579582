// CProtectedDB and CProtectedMemoryDB on real protected databases.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/protected_db.h"
#include "common/protected_db/protected_file.h"
#include "common/protected_db/working_folders.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "tests/common_protected_db/fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using common::CProtectedDB;
using common::CProtectedMemoryDB;
using common::UnprotectOutcome;
using testsupport::readFile;
using testsupport::writeFile;

const std::string kOtherPassPhrase = "T3RoZXJQYXNzUGhyYXNl";

class ProtectedDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Working copies go to the temporary folder of this test's machine, where leftovers can be seen.
    temp_ = *platform::toHostPath(*common::TemporaryFolder());
    fs::create_directories(temp_);
  }

  std::string PathOf(const std::string& name) const { return (scratch_ / name).string(); }

  // A protected database holding table t with the given names.
  std::string ProtectedDatabase(const std::string& name, std::initializer_list<const char*> rows,
                                const std::optional<std::string>& passPhrase = {}) {
    const std::string plain = PathOf(name + ".plain");
    {
      CppSQLite3DB db;
      db.Open(plain);
      db.ExecuteUpdate("CREATE TABLE t (name TEXT);");
      for (const char* row : rows) db.ExecuteUpdate("INSERT INTO t VALUES (?);", {row});
    }
    const std::string protectedPath = PathOf(name);
    EXPECT_TRUE(common::Protect(plain, protectedPath, passPhrase));
    fs::remove(plain);
    return protectedPath;
  }

  static std::vector<std::string> Names(CppSQLite3DB& db) {
    std::vector<std::string> names;
    for (CppSQLite3Query query = db.ExecuteQuery("SELECT name FROM t ORDER BY rowid;"); !query.IsEof(); query.NextRow())
      names.push_back(query.GetString(0));
    return names;
  }

  std::vector<std::string> NamesIn(const std::string& protectedPath) {
    CProtectedDB db(protectedPath, false);
    return Names(db.Database());
  }

  // Where a pending copy of the protected file as it is now goes when its folder takes it.
  static std::string BesidePendingName(const std::string& path) {
    return path + "." + *common::ProtectedContentDigest(path) + ".pending";
  }

  size_t FilesInTemp() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(temp_), fs::directory_iterator()));
  }

  testsupport::TemporaryPrefix prefix_;
  testsupport::ScratchFolder scratch_;
  fs::path temp_;
};

TEST_F(ProtectedDBTest, ReadOnlyOpensTheContentAndLeavesNoWorkingCopy) {
  const std::string path = ProtectedDatabase("a.xdb", {"one", "two"});
  const std::string before = readFile(path);
  {
    CProtectedDB db(path, false);
    EXPECT_EQ(db.LastUnprotectOutcome(), UnprotectOutcome::Written);
    EXPECT_EQ(Names(db.Database()), (std::vector<std::string>{"one", "two"}));
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('not kept');");
  }
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(FilesInTemp(), 0u);
}

TEST_F(ProtectedDBTest, WriteBackProtectsChangesAtSaveAndAtDestruction) {
  const std::string path = ProtectedDatabase("a.xdb", {"one"});
  {
    CProtectedDB db(path, true);
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('two');");
    db.Save(true);
    EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"one", "two"}));
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('three');");
  }
  EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(FilesInTemp(), 0u);
}

TEST_F(ProtectedDBTest, WriteBackCreatesAMissingProtectedFile) {
  const std::string path = PathOf("new.xdb");
  {
    CProtectedDB db(path, true, true, kOtherPassPhrase);
    EXPECT_EQ(db.LastUnprotectOutcome(), UnprotectOutcome::Missing);
    db.Database().ExecuteUpdate("CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('first');");
  }
  CProtectedDB db(path, false, true, kOtherPassPhrase);
  EXPECT_EQ(Names(db.Database()), std::vector<std::string>{"first"});
}

TEST_F(ProtectedDBTest, PlainDatabaseIsOpenedInPlace) {
  const std::string path = PathOf("plain.gdb");
  {
    CProtectedDB db(path, true, false);
    db.Database().ExecuteUpdate("CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('x');");
    db.Save(true);
    EXPECT_EQ(Names(db.Database()), std::vector<std::string>{"x"});
  }
  CppSQLite3DB db;
  db.Open(path);
  EXPECT_EQ(Names(db), std::vector<std::string>{"x"});
}

// A Save whose protecting fails must not have removed the protected file first.
TEST_F(ProtectedDBTest, FailedSaveKeepsTheProtectedFile) {
  const std::string path = ProtectedDatabase("a.xdb", {"one"});
  const std::string before = readFile(path);
  {
    CProtectedDB db(path, false);  // its working copy vanishes when the connection closes
    try {
      db.Save(false);
      ADD_FAILURE() << "Save succeeded without a working copy";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("EncryptFile Error : " + path + " - ", 0), 0u) << error.what();
    }
  }
  EXPECT_EQ(readFile(path), before);
  {
    CProtectedDB db(path, true);
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('two');");
    std::optional<platform::File> holder = platform::File::open(
        path, platform::File::Read, platform::File::Disposition::OpenExisting, {.exclusive = true});
    ASSERT_TRUE(holder);
    try {
      db.Save(false);
      ADD_FAILURE() << "Save replaced a file held open exclusively";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("DeleteFile Error : " + path + " (", 0), 0u) << error.what();
    }
    holder->close();
    EXPECT_EQ(readFile(path), before);
  }
  EXPECT_EQ(FilesInTemp(), 0u);
}

// Changes that cannot be written back are kept as a pending copy, and the next opening for changes
// takes them up and writes them back: nothing is lost on the way.
TEST_F(ProtectedDBTest, FailedWriteBackIsKeptAndTakenUpAtTheNextOpening) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> breakWriting;  // makes the next write-back fail
    std::function<void(const std::string& path)> mend;
    bool pendingInTemporaryFolder;
  };
  std::optional<platform::File> holder;
  const Case cases[] = {
      {"disk full",
       [](const std::string&) {
         platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
       },
       [](const std::string&) {}, false},
      {"read-only protected file",
       [](const std::string& path) {
         fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       [](const std::string& path) { fs::permissions(path, fs::perms::owner_write, fs::perm_options::add); }, false},
      {"held by another program",
       [&holder](const std::string& path) {
         holder = platform::File::open(path, platform::File::Read, platform::File::Disposition::OpenExisting,
                                       {.exclusive = true});
       },
       [&holder](const std::string&) { holder.reset(); }, false},
      // A folder has the name the pending copy would take beside the protected file: it goes to
      // the temporary folder.
      {"disk full, and no room beside",
       [](const std::string& path) {
         fs::create_directories(BesidePendingName(path) + "/inside");
         platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
       },
       [](const std::string& path) { fs::remove_all(BesidePendingName(path)); }, true},
  };
  for (const Case& c : cases) {
    const std::string path = ProtectedDatabase("a.xdb", {"one"});
    const std::string before = readFile(path);
    std::string kept;
    {
      CProtectedDB db(path, true);
      ASSERT_FALSE(db.TakenUpPendingCopy()) << c.what;
      db.Database().ExecuteUpdate("INSERT INTO t VALUES ('two');");
      c.breakWriting(path);
      try {
        db.Save(false);
        ADD_FAILURE() << c.what << ": Save succeeded";
      } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        const size_t at = text.find("kept in ");
        ASSERT_NE(at, std::string::npos) << text;
        kept = text.substr(at + 8, text.find(" and taken up") - at - 8);
      }
    }  // the destructor writes nothing back a second time
    c.mend(path);
    EXPECT_EQ(readFile(path), before) << c.what;
    ASSERT_TRUE(platform::fileExists(kept)) << c.what << ": " << kept;
    EXPECT_EQ(platform::isWithinFolder(kept, *common::TemporaryFolder()), c.pendingInTemporaryFolder) << kept;
    // Only the pending copy is left in the temporary folder, and only when it had to go there.
    EXPECT_EQ(FilesInTemp(), c.pendingInTemporaryFolder ? 1u : 0u) << c.what;

    // Readers see the protected file as it is; the next opening for changes takes the copy up.
    EXPECT_EQ(NamesIn(path), std::vector<std::string>{"one"}) << c.what;
    {
      CProtectedDB db(path, true);
      ASSERT_TRUE(db.TakenUpPendingCopy()) << c.what;
      EXPECT_EQ(*db.TakenUpPendingCopy(), kept);
      EXPECT_EQ(Names(db.Database()), (std::vector<std::string>{"one", "two"})) << c.what;
      db.Database().ExecuteUpdate("INSERT INTO t VALUES ('three');");
    }
    EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"one", "two", "three"})) << c.what;
    EXPECT_FALSE(platform::fileExists(kept)) << c.what;
    EXPECT_EQ(FilesInTemp(), 0u) << c.what;
  }
}

// Two write-backs failing in a row, the second unable to put its copy beside the file or to remove
// the one it took up (its folder refusing): the later copy, which holds both runs' changes, is
// taken up, and once written back no copy is left anywhere.
TEST_F(ProtectedDBTest, PendingCopiesOfFailuresInARowAreTakenUpWhole) {
  const std::string path = ProtectedDatabase("a.xdb", {"zero"});
  const auto readOnly = [&](bool on) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    on ? fs::perm_options::remove : fs::perm_options::add);
  };
  // The file read-only: its changes wait beside it.
  readOnly(true);
  {
    CProtectedDB db(path, true);
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('1');");
    EXPECT_THROW(db.Save(false), std::runtime_error);
  }
  readOnly(false);
  const std::string beside = BesidePendingName(path);
  ASSERT_TRUE(fs::exists(beside));
  // The folder refusing: the file cannot be replaced, nothing new goes beside it and nothing there
  // can be removed, so the changes go to the temporary folder and the first copy stays.
  {
    CProtectedDB db(path, true);
    ASSERT_EQ(db.TakenUpPendingCopy(), beside);
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('2');");
    platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_ACCESS_DENIED);
    platform::faults::failNext(platform::faults::FileOperation::Move, platform::ERROR_ACCESS_DENIED);
    platform::faults::failNext(platform::faults::FileOperation::Delete, platform::ERROR_ACCESS_DENIED);
    EXPECT_THROW(db.Save(false), std::runtime_error);
    platform::faults::clearFaults();
  }
  EXPECT_TRUE(fs::exists(beside));
  EXPECT_EQ(FilesInTemp(), 1u);
  // Both writable again.
  {
    CProtectedDB db(path, true);
    ASSERT_TRUE(db.TakenUpPendingCopy());
    EXPECT_NE(*db.TakenUpPendingCopy(), beside);
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('3');");
  }
  EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"zero", "1", "2", "3"}));
  EXPECT_FALSE(fs::exists(beside));
  EXPECT_EQ(FilesInTemp(), 0u);
}

// A pending copy that cannot be read is never passed over: the opening for changes refuses, and the
// copy and the file stay as they are.
TEST_F(ProtectedDBTest, APendingCopyThatCannotBeTakenUpRefusesTheOpening) {
  const std::string path = ProtectedDatabase("a.xdb", {"zero"});
  {
    CProtectedDB db(path, true);
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('1');");
    platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
    EXPECT_THROW(db.Save(false), std::runtime_error);
  }
  const std::string beside = BesidePendingName(path);
  const std::string before = readFile(path);
  platform::faults::failNext(platform::faults::FileOperation::Copy, platform::ERROR_ACCESS_DENIED);
  try {
    CProtectedDB db(path, true);
    ADD_FAILURE() << "opened without its pending changes";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("changes kept in " + beside + " cannot be read"), std::string::npos)
        << error.what();
  }
  platform::faults::clearFaults();
  EXPECT_EQ(readFile(path), before);
  EXPECT_TRUE(fs::exists(beside));
  CProtectedDB db(path, true);
  EXPECT_EQ(Names(db.Database()), (std::vector<std::string>{"zero", "1"}));
}

// A write-back database whose protected file could not be read holds an empty database; writing it
// back would destroy the file's data.
TEST_F(ProtectedDBTest, UnreadableProtectedFileIsNeverWrittenBack) {
  const std::string good = readFile(ProtectedDatabase("good.xdb", {"one"}));
  const std::string otherKey = readFile(ProtectedDatabase("other.xdb", {"one"}, kOtherPassPhrase));
  const std::pair<const char*, std::string> cases[] = {
      {"wrong pass phrase", otherKey},
      {"truncated", good.substr(0, good.size() / 2)},
      {"random", protected_db_tests::RandomBytes(4096)},
  };
  for (const auto& [what, bytes] : cases) {
    const std::string path = PathOf("bad.xdb");
    writeFile(path, bytes);
    {
      CProtectedDB db(path, true);
      EXPECT_EQ(db.LastUnprotectOutcome(), UnprotectOutcome::NotDeciphered) << what;
      EXPECT_FALSE(db.Database().HasTable("t")) << what;
      db.Database().ExecuteUpdate("CREATE TABLE t (name TEXT);");
      try {
        db.Save(true);
        ADD_FAILURE() << what << ": Save wrote back";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("EncryptFile Error : " + path, 0), 0u) << error.what();
      }
    }  // the destructor does not write back either
    EXPECT_EQ(readFile(path), bytes) << what;
    EXPECT_EQ(FilesInTemp(), 0u) << what;
  }
}

TEST_F(ProtectedDBTest, MemoryCopyHoldsTheRowsAndNoFileIsLeft) {
  const std::string path = ProtectedDatabase("a.xdb", {"one", "two"});
  CProtectedMemoryDB db(path);
  EXPECT_EQ(FilesInTemp(), 0u);
  EXPECT_EQ(Names(db.Database()), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ProtectedDBTest, WithoutATemporaryFolderOpeningFails) {
  const std::string path = ProtectedDatabase("a.xdb", {"one"});
  fs::remove_all(temp_);
  try {
    CProtectedDB db(path, false);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "GetTempFileName Fail");
  }
  EXPECT_THROW(CProtectedMemoryDB{path}, std::runtime_error);
}

// A caller that undoes what its changes record drops the kept copy: nothing is taken up later.
TEST_F(ProtectedDBTest, DroppedChangesAreNeverTakenUp) {
  const std::string path = ProtectedDatabase("a.xdb", {"one"});
  {
    CProtectedDB db(path, true);
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('undone');");
    platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
    EXPECT_THROW(db.Save(false), std::runtime_error);
    EXPECT_TRUE(fs::exists(BesidePendingName(path)));
    db.DropKeptChanges();
    EXPECT_FALSE(fs::exists(BesidePendingName(path)));
  }
  CProtectedDB db(path, true);
  EXPECT_FALSE(db.TakenUpPendingCopy());
  EXPECT_EQ(Names(db.Database()), std::vector<std::string>{"one"});
}

// One writer at a time: a second one waits for the lock and then gives up with a clear error, while
// readers go on reading.
TEST_F(ProtectedDBTest, WritersTakeTurnsAndReadersAreNotBlocked) {
  const std::string path = ProtectedDatabase("a.xdb", {"one"});
  {
    CProtectedDB writer(path, true);
    try {
      common::ProtectedFileLock second(path, std::chrono::milliseconds(50));
      ADD_FAILURE() << "a second writer took the lock";
    } catch (const common::ProtectedFileInUse& error) {
      EXPECT_EQ(std::string(error.what()), path + " is in use by another program of the suite");
    }
    EXPECT_EQ(NamesIn(path), std::vector<std::string>{"one"});
    writer.Database().ExecuteUpdate("INSERT INTO t VALUES ('two');");
    writer.Save(false);  // written back: the lock goes at once
    common::ProtectedFileLock next(path, std::chrono::milliseconds(0));
  }
  {
    CProtectedDB writer(path, true);
    writer.Discard();  // given up: the lock goes too
    common::ProtectedFileLock next(path, std::chrono::milliseconds(0));
  }
  EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(fs::is_regular_file(path + ".lock"));
}

TEST_F(ProtectedDBTest, ALockNameHeldByNoFileRefusesWriters) {
  const std::string path = ProtectedDatabase("a.xdb", {"one"});
  const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
      {"folder", [](const fs::path& lock) { fs::create_directory(lock); }},
      {"FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"link out of the drive", [](const fs::path& lock) { fs::create_symlink("/dev/null", lock); }},
  };
  for (const auto& [what, make] : cases) {
    const fs::path lock = path + ".lock";
    fs::remove_all(lock);
    make(lock);
    EXPECT_THROW(CProtectedDB(path, true), std::runtime_error) << what;
    EXPECT_EQ(NamesIn(path), std::vector<std::string>{"one"}) << what;
    fs::remove_all(lock);
  }
  EXPECT_EQ(FilesInTemp(), 0u);
}

// Working copies of a program that ended without removing them (killed mid-work) are removed by the
// next working copy made in their folder; anything else there is left as it is.
TEST_F(ProtectedDBTest, StaleWorkingCopiesAreRemovedAndNothingElse) {
  const std::string suiteDatabase = std::string(15, ' ') + '\0' + protected_db_tests::RandomBytes(4080);
  writeFile(temp_ / "1A2B.tmp", suiteDatabase);  // stale, with its journal
  writeFile(temp_ / "1A2B.tmp-journal", "journal pages in the clear");
  writeFile(temp_ / "F.TMP", suiteDatabase);     // stale too
  writeFile(temp_ / "1A2C.tmp", suiteDatabase);  // its program is still at work on it
  std::optional<platform::NamedMutex> owner = platform::NamedMutex::create("TeskarunWorkingCopy.1A2C.TMP", false);
  ASSERT_TRUE(owner);
  writeFile(temp_ / "1A2D.tmp", "another program's temporary file");
  writeFile(temp_ / "notes.tmp", suiteDatabase);  // not a name the suite gives its copies
  writeFile(temp_ / "1A2E.tmp-journal", "a journal whose database is gone");
  ASSERT_EQ(::mkfifo((temp_ / "1A2F.tmp").c_str(), 0600), 0);  // never opened, so never waited on

  const std::string path = ProtectedDatabase("a.xdb", {"one"});
  EXPECT_EQ(NamesIn(path), std::vector<std::string>{"one"});

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"1A2C.tmp", "1A2D.tmp", "1A2E.tmp-journal", "1A2F.tmp", "notes.tmp"}));
}

// A working copy held in memory leaves, when its program is killed mid-work, a file known as the
// suite's (its header) and its journal of pages in the clear: the next program removes both, and
// the protected file is as it was.
TEST_F(ProtectedDBTest, AHeldWorkingCopyOfAKilledProgramIsRemovedByTheNext) {
  const std::string path = ProtectedDatabase("held.xdb", {"one"});
  const std::string before = readFile(path);
  EXPECT_EXIT(
      {
        CProtectedDB db(path, true, true, std::nullopt, CProtectedDB::WriteBackForm::Journal);
        db.Database().ExecuteUpdate("BEGIN; INSERT INTO t VALUES ('lost with the program');");
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_GE(FilesInTemp(), 2u) << "the working copy and its journal";
  common::RemoveStaleWorkingCopies(*common::TemporaryFolder());
  EXPECT_EQ(FilesInTemp(), 0u);
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(NamesIn(path), std::vector<std::string>{"one"});
}

// Every step of a write-back that can fail, failing with each error a disk or another program gives,
// and a kill between the written new file and its rename: the protected file stays the old one byte
// for byte or holds the change whole, and the next opening for changes ends with nothing lost.
TEST_F(ProtectedDBTest, NoFailingStepOfAWriteBackLosesTheFile) {
  using platform::faults::FileOperation;
  const FileOperation steps[] = {FileOperation::Open, FileOperation::Read,   FileOperation::Write, FileOperation::Copy,
                                 FileOperation::Move, FileOperation::Delete, FileOperation::Commit};
  const long errors[] = {platform::ERROR_ACCESS_DENIED, platform::ERROR_SHARING_VIOLATION, platform::ERROR_DISK_FULL};
  int round = 0;
  for (const FileOperation step : steps) {
    for (const long error : errors) {
      SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)) + ", error " + std::to_string(error));
      const std::string path =
          ProtectedDatabase("f" + std::to_string(++round) + ".xdb", {"one", "\"따옴표\" 'it''s' |\n😀"});
      const std::string before = readFile(path);
      bool saved = true;
      {
        CProtectedDB db(path, true);
        db.Database().ExecuteUpdate("INSERT INTO t VALUES ('two');");
        platform::faults::failNext(step, error);
        try {
          db.Save(false);
        } catch (const std::runtime_error&) {
          saved = false;
        }
        platform::faults::clearFaults();
      }
      const std::vector<std::string> changed{"one", "\"따옴표\" 'it''s' |\n😀", "two"};
      if (readFile(path) != before) EXPECT_EQ(NamesIn(path), changed);
      if (!saved) EXPECT_EQ(readFile(path), before);
      CProtectedDB db(path, true);
      EXPECT_EQ(Names(db.Database()), changed);
    }
  }
}

TEST_F(ProtectedDBTest, AProgramKilledBeforeItsRenameLeavesTheOldFileAndTheNextWriterWorks) {
  const std::string path = ProtectedDatabase("killed.xdb", {"one"});
  const std::string before = readFile(path);
  EXPECT_EXIT(
      {
        CProtectedDB db(path, true);
        db.Database().ExecuteUpdate("INSERT INTO t VALUES ('lost with the program');");
        platform::faults::killAtNext(platform::faults::FileOperation::Commit);
        db.Save(false);
        std::exit(0);  // never reached: the kill comes first
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(NamesIn(path), std::vector<std::string>{"one"});
  {
    CProtectedDB db(path, true);
    db.Database().ExecuteUpdate("INSERT INTO t VALUES ('two');");
  }
  EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
