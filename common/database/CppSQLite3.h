#pragma once
// The suite's one thin layer over SQLite 3: a connection, a forward-only cursor and the one exception
// type every failure raises.
//
// Files opened through this layer follow the suite's storage rules (see sqlite_storage_vfs.h): page 1
// starts with 15 blanks and a zero byte instead of the stock magic, a file is open for one connection
// at a time (in this process or any other), an open may ask for delete-on-close, and every database
// attached with ATTACH is opened delete-on-close.
//
// Paths are Windows paths ("C:\windows\temp\a.gdb") or absolute host paths ("/tmp/a.gdb", drive Z:);
// ":memory:" opens a private memory database.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Result code of the errors this layer raises itself (as opposed to the engine's codes).
constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception : public std::exception {
 public:
  // The message is "<code name>[<code>]: <detail>", e.g. "CPPSQLITE_ERROR[1000]: Database not open".
  CppSQLite3Exception(int code, const std::string& detail);

  int Code() const { return code_; }
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // "SQLITE_OK" ... "SQLITE_DONE", "CPPSQLITE_ERROR", or "UNKNOWN_ERROR" for any other code.
  static const char* CodeName(int code);

 private:
  int code_;
  std::string message_;
};

// One value bound to a "?" placeholder: NULL, an integer, a real, a text or a blob. Values that come
// from outside the program (paths, names, registry data, user input) always travel this way.
class SqlValue {
 public:
  using Blob = std::vector<std::uint8_t>;
  using Variant = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

  SqlValue() = default;  // NULL
  SqlValue(std::nullptr_t) {}
  template <typename Integer>
  requires(std::is_integral_v<Integer>) SqlValue(Integer value) : value_(static_cast<std::int64_t>(value)) {}
  SqlValue(double value) : value_(value) {}
  SqlValue(std::string text) : value_(std::move(text)) {}
  SqlValue(std::string_view text) : value_(std::string(text)) {}
  SqlValue(const char* text) : value_(std::string(text)) {}
  SqlValue(Blob bytes) : value_(std::move(bytes)) {}

  const Variant& Value() const { return value_; }

 private:
  Variant value_;
};

// A statement kept prepared by a connection for the next call with the same text (see ExecuteKept).
// It is finalized when both the connection and the cursor using it (if any) have let it go.
struct CppSQLite3KeptStatement {
  explicit CppSQLite3KeptStatement(sqlite3_stmt* prepared) : statement(prepared) {}
  ~CppSQLite3KeptStatement();
  CppSQLite3KeptStatement(const CppSQLite3KeptStatement&) = delete;
  CppSQLite3KeptStatement& operator=(const CppSQLite3KeptStatement&) = delete;

  sqlite3_stmt* statement;
  bool inUse = false;  // a cursor walks its rows
};

// Forward-only cursor over the rows of one statement. It is movable, not copyable: assigning one
// cursor to another finalizes the target's own statement (ignoring any error) and takes over the
// source's statement, which keeps none. A cursor over a kept statement (ExecuteKeptQuery) resets it
// instead, leaving it prepared for the connection's next call.
class CppSQLite3Query {
 public:
  CppSQLite3Query() = default;  // no statement, end of rows, no columns, owns nothing
  CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement = true);
  CppSQLite3Query(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query(const CppSQLite3Query&) = delete;
  CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
  ~CppSQLite3Query();  // finalizes, swallowing any error

  // Every operation raises 1000 "Null Virtual Machine pointer" when the cursor holds no statement.
  bool IsEof();
  void NextRow();
  int FieldCount();
  const char* FieldValue(int field);        // text of the column; nullptr for NULL
  int FieldType(int field);                 // SQLITE_INTEGER ... SQLITE_NULL (5)
  int FieldIndex(const std::string& name);  // exact, case-sensitive match
  int GetInt(int field, int nullValue = 0);
  int GetInt(const std::string& name, int nullValue = 0);
  double GetDouble(int field, double nullValue = 0.0);
  std::string GetString(int field, const std::string& nullValue = "");
  std::string GetString(const std::string& name, const std::string& nullValue = "");
  bool IsNull(int field);
  void Finalize();

 private:
  friend class CppSQLite3DB;
  CppSQLite3Query(sqlite3* db, std::shared_ptr<CppSQLite3KeptStatement> kept, bool eof);
  // Lets the statement go: finalized when the cursor owns it, reset when it is a kept one. The
  // engine's code of that (SQLITE_OK, or the error of the last step).
  int Release();
  void CheckStatement() const;
  void CheckField(int field) const;
  [[noreturn]] void RaiseAfterFinalize();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  bool eof_ = true;
  int columnCount_ = 0;
  bool ownsStatement_ = false;
  std::shared_ptr<CppSQLite3KeptStatement> kept_;  // the kept statement walked, if it is one
};

class CppSQLite3DB {
 public:
  static constexpr int kDefaultBusyTimeoutMs = 60000;

  CppSQLite3DB() = default;
  CppSQLite3DB(CppSQLite3DB&& other) noexcept;
  CppSQLite3DB& operator=(CppSQLite3DB&& other) noexcept;
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
  ~CppSQLite3DB();  // closes

  // Opens or creates the file (closing any connection held before); raises the engine's code and
  // text on failure, SQLITE_CANTOPEN when another connection holds the file. Then applies the busy
  // timeout.
  void Open(const std::string& path, bool deleteOnClose = false);
  void Close();  // never raises
  bool IsOpen() const { return db_ != nullptr; }

  // Every operation below raises 1000 "Database not open" without a connection.
  void SetBusyTimeout(int milliseconds);
  // Runs one or more statements; the number of rows changed by the last one.
  int ExecuteUpdate(const std::string& sql);
  // Prepares the first statement and steps it once: the cursor stands on the first row or at the end.
  CppSQLite3Query ExecuteQuery(const std::string& sql);
  // First column of the first row through atoi; 1000 "Invalid scalar query" without a row or column.
  int ExecuteScalar(const std::string& sql);
  bool HasTable(const std::string& name);  // true only for tables (not views or indexes)

  // One statement with "?" placeholders, one value per placeholder.
  int ExecuteUpdate(const std::string& sql, const std::vector<SqlValue>& params);
  CppSQLite3Query ExecuteQuery(const std::string& sql, const std::vector<SqlValue>& params);

  // As ExecuteUpdate(sql, params) and ExecuteScalar(sql), keeping the statement prepared for the
  // next call with the same text, so that a loop running a few statements many times parses each
  // once. Kept statements are reset after each call (they hold no lock) and go when the connection
  // closes.
  int ExecuteKept(const std::string& sql, const std::vector<SqlValue>& params);
  int ExecuteKeptScalar(const std::string& sql);
  // As ExecuteQuery(sql, params) on a kept statement: the cursor resets it when it is done with it
  // (finalized, assigned over or destroyed). While a cursor walks a kept statement, a call with the
  // same text runs on a statement of its own, so cursors over one text may nest.
  CppSQLite3Query ExecuteKeptQuery(const std::string& sql, const std::vector<SqlValue>& params);

  // Replaces the connection by a private memory database holding the file's tables (rows and column
  // names), views and explicit indexes. The file is attached delete-on-close, so it is gone
  // afterwards. Failures after the memory database exists are swallowed: it keeps what was copied.
  void OpenMemoryCopy(const std::string& path);

  sqlite3* Handle() { return db_; }

 private:
  void CheckDB() const;
  void OpenEngine(const std::string& path, bool deleteOnClose);
  sqlite3_stmt* Prepare(const std::string& sql, const std::vector<SqlValue>& params);
  CppSQLite3Query StepFirstRow(sqlite3_stmt* statement);
  // The kept statement of the text with the values bound; nullptr when a cursor is using it.
  std::shared_ptr<CppSQLite3KeptStatement> Kept(const std::string& sql, const std::vector<SqlValue>& params);
  void DropKept();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::shared_ptr<CppSQLite3KeptStatement>> kept_;
  int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
};
