// Insert and query rates of the database layer against direct SQLite calls doing the same work,
// printed with their ratios. Usage: bench_database [rows] (default 20000).
//
// Each figure is the best of several runs, in processor time. Every variant inserts the same rows in one transaction
// (one prepared statement per row, as the layer does) and reads them all back:
//   layer          CppSQLite3DB with bound values, through the suite's storage VFS;
//   direct/storage sqlite3 calls through the storage VFS: the layer's own cost;
//   direct/unix    sqlite3 calls through SQLite's unix VFS: the layer's and the VFS's cost together.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "common/database/CppSQLite3.h"
#include "common/database/sqlite_storage_vfs.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 7;
// A read of every row is quick: each timed query run reads them this many times.
constexpr int kQueryPasses = 10;
constexpr char kCreate[] = "CREATE TABLE file_info (id INTEGER PRIMARY KEY, path TEXT, size INTEGER, hash TEXT)";
constexpr char kInsert[] = "INSERT INTO file_info (path, size, hash) VALUES (?, ?, ?)";
constexpr char kSelect[] = "SELECT id, path, size, hash FROM file_info";

std::string pathOf(int row) { return "C:\\Program Files\\Teskarun\\file_backup\\item " + std::to_string(row) + ".zf"; }
const std::string kHash = "0123456789ABCDEF0123456789ABCDEF";

// Processor seconds of the fastest of kRuns runs; `prepare` runs untimed before each. Processor time
// rather than wall time, so that other work on a shared machine does not blur the ratios.
double best(const std::function<void()>& prepare, const std::function<void()>& work) {
  double fastest = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    prepare();
    const std::clock_t start = std::clock();
    work();
    fastest = std::min(fastest, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return fastest;
}

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

struct Rates {
  double insert;
  double query;
};

Rates measureLayer(const fs::path& file, int rows) {
  CppSQLite3DB db;
  auto reset = [&] {
    db.Close();
    fs::remove(file);
    db.Open(file.string());
    db.ExecuteUpdate(kCreate);
  };
  const double insert = best(reset, [&] {
    db.ExecuteUpdate("BEGIN");
    for (int row = 0; row < rows; ++row) db.ExecuteUpdate(kInsert, {pathOf(row), row * 17, kHash});
    db.ExecuteUpdate("COMMIT");
  });
  long long checksum = 0;
  const double query = best([] {},
                            [&] {
                              for (int pass = 0; pass < kQueryPasses; ++pass) {
                                for (CppSQLite3Query q = db.ExecuteQuery(kSelect); !q.IsEof(); q.NextRow()) {
                                  checksum += q.GetInt(0) + q.GetString(1).size() + q.GetInt(2) + q.GetString(3).size();
                                }
                              }
                            });
  if (checksum == 0) std::puts("nothing read");
  return {rows / insert, rows * kQueryPasses / query};
}

Rates measureDirect(const fs::path& file, int rows, const char* vfs, const std::string& name) {
  sqlite3* db = nullptr;
  auto reset = [&] {
    sqlite3_close(db);
    fs::remove(file);
    check(sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, vfs), db);
    sqlite3_busy_timeout(db, 60000);
    check(sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr), db);
  };
  const double insert = best(reset, [&] {
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (int row = 0; row < rows; ++row) {
      sqlite3_stmt* statement = nullptr;
      check(sqlite3_prepare_v2(db, kInsert, -1, &statement, nullptr), db);
      const std::string path = pathOf(row);
      sqlite3_bind_text(statement, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(statement, 2, row * 17);
      sqlite3_bind_text(statement, 3, kHash.c_str(), -1, SQLITE_TRANSIENT);
      check(sqlite3_step(statement), db);
      check(sqlite3_finalize(statement), db);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  });
  long long checksum = 0;
  const double query =
      best([] {},
           [&] {
             for (int pass = 0; pass < kQueryPasses; ++pass) {
               sqlite3_stmt* statement = nullptr;
               check(sqlite3_prepare_v2(db, kSelect, -1, &statement, nullptr), db);
               while (sqlite3_step(statement) == SQLITE_ROW) {
                 checksum += sqlite3_column_int(statement, 0) +
                             std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))).size() +
                             sqlite3_column_int(statement, 2) +
                             std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3))).size();
               }
               check(sqlite3_finalize(statement), db);
             }
           });
  if (checksum == 0) std::puts("nothing read");
  sqlite3_close(db);
  return {rows / insert, rows * kQueryPasses / query};
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
  const fs::path folder =
      fs::temp_directory_path() /
      ("bench_database." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(folder);

  const Rates layer = measureLayer(folder / "layer.xdb", rows);
  const fs::path storageFile = folder / "storage.xdb";
  const Rates storage =
      measureDirect(storageFile, rows, common::StorageVfsName(), common::StorageUri(storageFile.string(), false));
  const fs::path unixFile = folder / "unix.db";
  const Rates unixVfs = measureDirect(unixFile, rows, "unix", unixFile.string());
  fs::remove_all(folder);

  std::printf("rows per processor second over %d rows, best of %d runs (files in %s)\n", rows, kRuns,
              fs::temp_directory_path().c_str());
  std::printf("%-16s %14s %14s\n", "", "insert", "query");
  std::printf("%-16s %14.0f %14.0f\n", "layer", layer.insert, layer.query);
  std::printf("%-16s %14.0f %14.0f\n", "direct/storage", storage.insert, storage.query);
  std::printf("%-16s %14.0f %14.0f\n", "direct/unix", unixVfs.insert, unixVfs.query);
  std::printf("layer / direct on the storage VFS: insert %.2f, query %.2f\n", layer.insert / storage.insert,
              layer.query / storage.query);
  std::printf("layer / direct on the unix VFS:    insert %.2f, query %.2f\n", layer.insert / unixVfs.insert,
              layer.query / unixVfs.query);
  std::printf("storage VFS / unix VFS (direct):   insert %.2f, query %.2f\n", storage.insert / unixVfs.insert,
              storage.query / unixVfs.query);
  return 0;
}
