// CProtectedDB and CProtectedMemoryDB on real protected databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/protected_db.h"
#include "common/protected_db/protected_file.h"
#include "common/protected_db/working_folders.h"
#include "platform/files.h"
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
    for (CppSQLite3Query query = db.ExecuteQuery("SELECT name FROM t ORDER BY rowid;"); !query.IsEof();
         query.NextRow())
      names.push_back(query.GetString(0));
    return names;
  }

  std::vector<std::string> NamesIn(const std::string& protectedPath) {
    CProtectedDB db(protectedPath, false);
    return Names(db.m_db);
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
    EXPECT_EQ(Names(db.m_db), (std::vector<std::string>{"one", "two"}));
    db.m_db.ExecuteUpdate("INSERT INTO t VALUES ('not kept');");
  }
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(FilesInTemp(), 0u);
}

TEST_F(ProtectedDBTest, WriteBackProtectsChangesAtSaveAndAtDestruction) {
  const std::string path = ProtectedDatabase("a.xdb", {"one"});
  {
    CProtectedDB db(path, true);
    db.m_db.ExecuteUpdate("INSERT INTO t VALUES ('two');");
    db.Save(true);
    EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"one", "two"}));
    db.m_db.ExecuteUpdate("INSERT INTO t VALUES ('three');");
  }
  EXPECT_EQ(NamesIn(path), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(FilesInTemp(), 0u);
}

TEST_F(ProtectedDBTest, WriteBackCreatesAMissingProtectedFile) {
  const std::string path = PathOf("new.xdb");
  {
    CProtectedDB db(path, true, true, kOtherPassPhrase);
    EXPECT_EQ(db.LastUnprotectOutcome(), UnprotectOutcome::Missing);
    db.m_db.ExecuteUpdate("CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('first');");
  }
  CProtectedDB db(path, false, true, kOtherPassPhrase);
  EXPECT_EQ(Names(db.m_db), std::vector<std::string>{"first"});
}

TEST_F(ProtectedDBTest, PlainDatabaseIsOpenedInPlace) {
  const std::string path = PathOf("plain.gdb");
  {
    CProtectedDB db(path, true, false);
    db.m_db.ExecuteUpdate("CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('x');");
    db.Save(true);
    EXPECT_EQ(Names(db.m_db), std::vector<std::string>{"x"});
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
    db.m_db.ExecuteUpdate("INSERT INTO t VALUES ('two');");
    platform::faults::failNext(platform::faults::FileOperation::Write, platform::ERROR_DISK_FULL);
    EXPECT_THROW(db.Save(true), std::runtime_error);
    EXPECT_EQ(readFile(path), before);
    db.Discard();
  }
  {
    CProtectedDB db(path, true);
    db.m_db.ExecuteUpdate("INSERT INTO t VALUES ('two');");
    std::optional<platform::File> holder =
        platform::File::open(path, platform::File::Read, platform::File::Disposition::OpenExisting, {.exclusive = true});
    ASSERT_TRUE(holder);
    try {
      db.Save(false);
      ADD_FAILURE() << "Save replaced a file held open exclusively";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "DeleteFile Error : " + path);
    }
    holder->close();
    EXPECT_EQ(readFile(path), before);
  }
  EXPECT_EQ(FilesInTemp(), 0u);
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
      EXPECT_FALSE(db.m_db.HasTable("t")) << what;
      db.m_db.ExecuteUpdate("CREATE TABLE t (name TEXT);");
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
  EXPECT_EQ(Names(db.m_db), (std::vector<std::string>{"one", "two"}));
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

}  // namespace
