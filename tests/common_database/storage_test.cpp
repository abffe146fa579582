// The storage rules of the suite's database files: the header on disk, exclusive opening in this
// and other processes, delete-on-close, attached files, the in-memory copy, journals and WAL.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "common/database/CppSQLite3.h"
#include "common/database/sqlite_storage_vfs.h"
#include "tests/common_database/exception_text.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScratchFolder;

namespace {

// The suite writes 15 spaces and a NUL in the 16 header bytes where stock SQLite writes "SQLite
// format 3" and a NUL.
const std::string kSuiteHeader = std::string(15, ' ') + std::string(1, '\0');
const std::string kStockHeader = std::string("SQLite format 3") + std::string(1, '\0');

// substr gives back fewer than 16 bytes when the file is shorter.
std::string headerOf(const fs::path& path) { return readFile(path).substr(0, 16); }

struct ProbeResult {
  int exitCode;
  std::string output;
};

// Opens the database from another process.
ProbeResult openFromAnotherProcess(const fs::path& path) {
  // The probe gets the path in single quotes. Its printed line is read through the pipe.
  const std::string command = std::string(OPEN_PROBE) + " '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pclose(pipe);
  // puts adds a newline, which is removed so the output compares equal to the bare message. A
  // probe killed by a signal reports -1.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The sample holds two tables with rows, a view, an explicit index, a table with a quoted name,
// and a UNIQUE column. Later tests check which of these survive copying.
void createSample(const fs::path& path) {
  CppSQLite3DB db;
  db.Open(path.string());
  db.ExecuteUpdate(
      "CREATE TABLE virus_info (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE, kind INTEGER);"
      "INSERT INTO virus_info (name, kind) VALUES ('Eicar', 1), ('Test.File', 2);"
      "CREATE TABLE config (key TEXT, value TEXT);"
      "INSERT INTO config VALUES ('INIT', '10000000');"
      "CREATE VIEW kinds AS SELECT DISTINCT kind FROM virus_info;"
      "CREATE INDEX config_by_key ON config (key);"
      "CREATE TABLE \"odd name\" (a);"
      "INSERT INTO \"odd name\" VALUES (42);");
}

}  // namespace

TEST(Storage, NewDatabaseCarriesTheSuiteHeaderOnDisk) {
  ScratchFolder folder;
  createSample(folder / "a.xdb");
  const std::string bytes = readFile(folder / "a.xdb");
  EXPECT_EQ(bytes.substr(0, 16), kSuiteHeader);
  // The stock magic text appears nowhere in the file, not just not at the start.
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);

  CppSQLite3DB db;
  db.Open((folder / "a.xdb").string());
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM virus_info"), 2);
  CppSQLite3Query check = db.ExecuteQuery("PRAGMA integrity_check");
  EXPECT_EQ(check.GetString(0), "ok");
}

TEST(Storage, StockSqliteFileIsNotADatabase) {
  ScratchFolder folder;
  const fs::path path = folder / "stock.db";
  sqlite3* raw = nullptr;
  // Opening through the stock "unix" VFS bypasses the suite's storage, so this file carries the
  // stock header.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix"), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t (a); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  const std::string before = readFile(path);
  ASSERT_EQ(before.substr(0, 16), kStockHeader);

  CppSQLite3DB db;
  // Open itself succeeds. The refusal, code 26, only comes with the first statement, and the file
  // is left byte for byte as it was.
  db.Open(path.string());
  try {
    db.ExecuteUpdate("INSERT INTO t VALUES (2)");
    FAIL() << "a stock file was accepted";
  } catch (const CppSQLite3Exception& error) {
    EXPECT_EQ(error.Code(), 26);
    EXPECT_EQ(error.Message(), "UNKNOWN_ERROR[26]: file is encrypted or is not a database");
  }
  EXPECT_EQ(messageOf([&] { db.HasTable("t"); }), "UNKNOWN_ERROR[26]: file is encrypted or is not a database");
  db.Close();
  EXPECT_EQ(readFile(path), before);
}

TEST(Storage, GarbageFileIsNotADatabase) {
  ScratchFolder folder;
  testsupport::writeFile(folder / "garbage.xdb", std::string(4096, 'x'));
  CppSQLite3DB db;
  db.Open((folder / "garbage.xdb").string());
  EXPECT_EQ(messageOf([&] { db.ExecuteUpdate("CREATE TABLE t (a)"); }),
            "UNKNOWN_ERROR[26]: file is encrypted or is not a database");
}

// Here the refusal comes at Open itself, with code 14, unlike the header error above that waits
// for a statement.
TEST(Storage, SecondOpenerInThisProcessIsRefused) {
  ScratchFolder folder;
  const fs::path path = folder / "held.xdb";
  CppSQLite3DB holder;
  holder.Open(path.string());
  holder.ExecuteUpdate("CREATE TABLE t (a)");

  CppSQLite3DB second;
  try {
    second.Open(path.string());
    FAIL() << "second open worked";
  } catch (const CppSQLite3Exception& error) {
    EXPECT_EQ(error.Code(), SQLITE_CANTOPEN);
    EXPECT_EQ(error.Message(), "SQLITE_CANTOPEN[14]: unable to open database file");
  }
  // Another thread is refused alike.
  std::string fromThread;
  // The thread is joined before the check, so fromThread has been written by then.
  std::thread([&] {
    CppSQLite3DB third;
    fromThread = messageOf([&] { third.Open(path.string()); });
  }).join();
  EXPECT_EQ(fromThread, "SQLITE_CANTOPEN[14]: unable to open database file");
  // The refused openers did not disturb the holder's locks: it still writes.
  holder.ExecuteUpdate("INSERT INTO t VALUES (1)");
  holder.Close();
  second.Open(path.string());
  EXPECT_EQ(second.ExecuteScalar("SELECT count(*) FROM t"), 1);
}

TEST(Storage, SecondOpenerInAnotherProcessIsRefused) {
  ScratchFolder folder;
  const fs::path path = folder / "held.xdb";
  {
    CppSQLite3DB holder;
    holder.Open(path.string());
    holder.ExecuteUpdate("CREATE TABLE t (a)");
    const ProbeResult refused = openFromAnotherProcess(path);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "SQLITE_CANTOPEN[14]: unable to open database file");
  }
  const ProbeResult opened = openFromAnotherProcess(path);
  EXPECT_EQ(opened.exitCode, 0);
  EXPECT_EQ(opened.output, "opened");
}

TEST(Storage, DeleteOnCloseRemovesTheFileWhenTheConnectionCloses) {
  ScratchFolder folder;
  const fs::path path = folder / "work.gdb";
  CppSQLite3DB db;
  // true asks for delete on close. The file and its journal are gone after Close, while a plain
  // open (false) keeps the file.
  db.Open(path.string(), true);
  db.ExecuteUpdate("CREATE TABLE t (a); INSERT INTO t VALUES (1);");
  EXPECT_TRUE(fs::exists(path));
  db.Close();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(folder / "work.gdb-journal"));

  db.Open(path.string(), false);
  db.ExecuteUpdate("CREATE TABLE t (a)");
  db.Close();
  EXPECT_TRUE(fs::exists(path));
}

TEST(Storage, AttachedDatabaseIsDeletedWhenDetached) {
  ScratchFolder folder;
  createSample(folder / "attached.xdb");
  CppSQLite3DB db;
  db.Open((folder / "main.xdb").string());
  db.ExecuteUpdate("ATTACH DATABASE '" + (folder / "attached.xdb").string() + "' AS other;");
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM other.virus_info"), 2);
  // Detaching deletes the attached file but leaves the main file.
  db.ExecuteUpdate("DETACH other;");
  EXPECT_FALSE(fs::exists(folder / "attached.xdb"));
  EXPECT_TRUE(fs::exists(folder / "main.xdb"));
}

TEST(Storage, MemoryCopyHoldsEverythingAndTheFileIsGone) {
  ScratchFolder folder;
  const fs::path path = folder / "copy.gdb";
  createSample(path);

  CppSQLite3DB db;
  // The whole file is loaded into a memory database, and the file is removed from disk.
  db.OpenMemoryCopy(path.string());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM virus_info"), 2);
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM kinds"), 2);
  EXPECT_EQ(db.ExecuteScalar("SELECT a FROM \"odd name\""), 42);
  EXPECT_TRUE(db.HasTable("config"));
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'config_by_key'"), 1);
  // Constraints are not copied: the automatic index of the UNIQUE column is not there.
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM sqlite_master WHERE name LIKE 'sqlite_autoindex%'"), 0);
  CppSQLite3Query names = db.ExecuteQuery("SELECT name FROM virus_info ORDER BY id");
  EXPECT_EQ(names.GetString("name"), "Eicar");
  // The memory database is private: the file name is free again.
  CppSQLite3DB other;
  EXPECT_NO_THROW(other.Open(path.string()));
}

TEST(Storage, MemoryCopyOfANonDatabaseIsEmptyAndSilent) {
  ScratchFolder folder;
  testsupport::writeFile(folder / "bad.gdb", std::string(1024, 'x'));
  CppSQLite3DB db;
  // A file that is not a database gives an empty memory copy without throwing, and it is still
  // removed.
  EXPECT_NO_THROW(db.OpenMemoryCopy((folder / "bad.gdb").string()));
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM sqlite_master"), 0);
  EXPECT_FALSE(fs::exists(folder / "bad.gdb"));
}

// A held image stands for its file: read and written in memory, nothing on the disk, across
// connections and through a rollback, until it would outgrow the room it was given, when the file
// takes its bytes and stands for itself; written out or dropped on request, gone with a
// delete-on-close connection.
TEST(Storage, AHeldImageStandsForItsFileUntilItOutgrowsItsRoom) {
  ScratchFolder folder;
  createSample(folder / "sample.xdb");
  const std::string sample = readFile(folder / "sample.xdb");
  // 512 << 10 is 524288 bytes of room.
  constexpr size_t kRoom = 512 << 10;
  const auto imageOfSample = [&] {
    std::string bytes;
    // The room is handed over as the string's spare capacity beyond the sample's bytes.
    bytes.reserve(sample.size() + kRoom);
    bytes.assign(sample);
    return bytes;
  };
  const auto heldFile = [&](const char* name) {
    const fs::path path = folder / name;
    // The file must exist for the image to be held, as the missing-file case at the end shows.
    testsupport::writeFile(path, "");
    EXPECT_TRUE(common::HoldStorageImage(path.string(), imageOfSample(), kRoom));
    return path;
  };

  const fs::path held = heldFile("held.xdb");
  CppSQLite3DB db;
  db.Open(held.string());
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM virus_info"), 2);
  // A 300000-byte blob still fits within the 524288 bytes of room.
  db.ExecuteUpdate("INSERT INTO config VALUES ('more', zeroblob(300000));");  // grown within its room
  db.ExecuteUpdate("BEGIN; DELETE FROM virus_info; ROLLBACK;");
  db.Close();
  // Neither the insert nor the rolled-back delete reached the disk. The empty file gained only the
  // 16-byte header.
  EXPECT_EQ(readFile(held), kSuiteHeader) << "nothing but the header reached the disk";
  db.Open(held.string());
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM virus_info"), 2);
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM config"), 2);
  // Past its room: the file takes the bytes (more than the real file writes at once), in the
  // suite's format, and stands for itself.
  db.ExecuteUpdate("CREATE TABLE big (b); INSERT INTO big VALUES (zeroblob(300000));");
  db.Close();
  EXPECT_GT(fs::file_size(held), sample.size() + kRoom);
  EXPECT_EQ(headerOf(held), kSuiteHeader);
  // The copy has no held image, so opening it proves the bytes are really in the file.
  fs::copy_file(held, folder / "copy.xdb");
  db.Open((folder / "copy.xdb").string());
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM config"), 2);
  EXPECT_EQ(db.ExecuteScalar("SELECT length(b) FROM big"), 300000);
  db.Close();

  // Written out on request, for a reader of the file itself.
  const fs::path written = heldFile("written.xdb");
  db.Open(written.string());
  db.ExecuteUpdate("INSERT INTO config VALUES ('written', 'y');");
  db.Close();
  // Until this call the file holds only the header. It is then written out, and the copy reads the
  // new row from disk.
  EXPECT_TRUE(common::WriteStorageImage(written.string()));
  EXPECT_EQ(headerOf(written), kSuiteHeader);
  fs::copy_file(written, folder / "written copy.xdb");
  db.Open((folder / "written copy.xdb").string());
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM config WHERE key = 'written'"), 1);
  db.Close();

  // Dropped: the file holds what it held, the header alone, which opens as no database at all.
  const fs::path dropped = heldFile("dropped.xdb");
  common::DropStorageImage(dropped.string());
  EXPECT_EQ(readFile(dropped), kSuiteHeader);
  db.Open(dropped.string());
  // A file holding only the header opens, but its first statement throws.
  EXPECT_THROW(db.ExecuteScalar("SELECT count(*) FROM sqlite_master"), CppSQLite3Exception);
  db.Close();

  // Gone with a delete-on-close connection: a new file of the same name knows nothing of it.
  const fs::path once = heldFile("once.xdb");
  db.Open(once.string(), true);
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM virus_info"), 2);
  db.Close();
  // Closing the delete-on-close connection takes both the file and its image.
  EXPECT_FALSE(fs::exists(once));
  testsupport::writeFile(once, "");
  db.Open(once.string());
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM sqlite_master"), 0);
  db.Close();

  // Removed behind the holder's back: a file made in its place (whatever inode it gets) is itself,
  // and so is one renamed over it.
  for (const bool renamedOver : {false, true}) {
    const fs::path removed = heldFile("removed.xdb");
    fs::remove(removed);
    if (renamedOver) {
      fs::copy_file(folder / "sample.xdb", folder / "other.xdb", fs::copy_options::overwrite_existing);
      fs::rename(folder / "other.xdb", removed);
    } else {
      testsupport::writeFile(removed, "");
    }
    db.Open(removed.string());
    EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM sqlite_master WHERE name = 'config'"), renamedOver ? 1 : 0)
        << renamedOver;
    db.Close();
  }

  // No file, no image.
  EXPECT_FALSE(common::HoldStorageImage((folder / "missing.xdb").string(), imageOfSample(), kRoom));
}

TEST(Storage, WindowsPathsGoThroughThePrefix) {
  // With a temporary prefix, a drive letter path resolves under drive_c. "C:\WINDOWS\Temp" lands
  // in "windows/temp", and an unknown drive such as Q: cannot open.
  testsupport::TemporaryPrefix prefix;
  CppSQLite3DB db;
  db.Open("C:\\WINDOWS\\Temp\\conf.xdb");
  db.ExecuteUpdate("CREATE TABLE t (a)");
  db.Close();
  EXPECT_EQ(headerOf(prefix.onDriveC("windows/temp/conf.xdb")), kSuiteHeader);
  EXPECT_EQ(messageOf([&] { db.Open("Q:\\nowhere.xdb"); }), "SQLITE_CANTOPEN[14]: unable to open database file");
}

TEST(Storage, WalAndVacuumKeepTheSuiteHeader) {
  ScratchFolder folder;
  const fs::path path = folder / "wal.xdb";
  createSample(path);
  {
    CppSQLite3DB db;
    db.Open(path.string());
    CppSQLite3Query mode = db.ExecuteQuery("PRAGMA journal_mode=WAL");
    EXPECT_EQ(mode.GetString(0), "wal");
    // The statement is finalized so none is still in progress when VACUUM runs, which SQLite
    // refuses otherwise.
    mode.Finalize();
    db.ExecuteUpdate("INSERT INTO config VALUES ('OPTION', '1234567')");
    // The checkpoint copies the WAL back into the main file, whose header must still be the
    // suite's.
    db.ExecuteUpdate("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(headerOf(path), kSuiteHeader);
    // VACUUM rewrites the whole file from scratch, and the header must survive that as well.
    db.ExecuteUpdate("PRAGMA journal_mode=DELETE; DELETE FROM config; VACUUM;");
  }
  EXPECT_EQ(headerOf(path), kSuiteHeader);
  CppSQLite3DB db;
  db.Open(path.string());
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM virus_info"), 2);
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM config"), 0);
}

TEST(Storage, HotJournalRollbackKeepsTheSuiteHeader) {
  ScratchFolder folder;
  const fs::path path = folder / "crash.xdb";
  createSample(path);
  const std::string before = readFile(path);

  // A writer that dies in the middle of a transaction whose pages already reached the file.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    try {
      CppSQLite3DB db;
      db.Open(path.string());
      // A two-page cache forces dirty pages out to the file before any commit. The 200 rows of
      // 1000 hex characters make sure pages are written.
      db.ExecuteUpdate("PRAGMA cache_size = 2; BEGIN;");
      for (int i = 0; i < 200; ++i) db.ExecuteUpdate("INSERT INTO config VALUES ('k', hex(randomblob(500)))");
      db.ExecuteUpdate("UPDATE virus_info SET kind = 9");
      // _exit skips destructors, so the connection never rolls back or closes, and the journal
      // stays behind.
      _exit(0);  // no commit, no close: the journal stays hot
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(folder / "crash.xdb-journal"));
  ASSERT_NE(readFile(path), before);
  EXPECT_EQ(headerOf(path), kSuiteHeader);

  CppSQLite3DB db;
  db.Open(path.string());
  // Opening replays the hot journal. The only config row left is the sample's INIT row, kinds are
  // back at most 2, and the journal is removed.
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM config"), 1);
  EXPECT_EQ(db.ExecuteScalar("SELECT max(kind) FROM virus_info"), 2);
  db.Close();
  EXPECT_EQ(headerOf(path), kSuiteHeader);
  EXPECT_FALSE(fs::exists(folder / "crash.xdb-journal"));
}
