#include "common/database/CppSQLite3.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "common/database/sqlite_storage_vfs.h"
#include "platform/paths.h"

namespace {

constexpr char kDatabaseNotOpen[] = "Database not open";
constexpr char kNullStatement[] = "Null Virtual Machine pointer";
constexpr char kInvalidFieldIndex[] = "Invalid field index requested";
constexpr char kInvalidFieldName[] = "Invalid field name requested";
constexpr char kInvalidScalarQuery[] = "Invalid scalar query";
// SQLite's own text for SQLITE_NOTADB is shorter than the one the suite has always shown.
constexpr char kNotADatabase[] = "file is encrypted or is not a database";
constexpr char kMemoryDatabase[] = ":memory:";

// The longest query text HasTable forms; the name fills what its fixed part leaves.
constexpr size_t kHasTableQueryLimit = 127;
constexpr char kHasTableQueryPrefix[] = "select count(*) from sqlite_master where type=\"table\" and name=\"";
constexpr char kHasTableQuerySuffix[] = "\"";

// The engine's detail text, with the suite's text for a file that is not one of its databases.
std::string engineText(int code, const char* text) {
  if ((code & 0xFF) == SQLITE_NOTADB) return kNotADatabase;
  return text ? text : "";
}

[[noreturn]] void raiseEngineError(sqlite3* db, int code) {
  throw CppSQLite3Exception(code, engineText(code, sqlite3_errmsg(db)));
}

// A name written into SQL as an identifier.
std::string quotedIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Binds one value; raises the engine's error, leaving the statement to its owner.
void bindValue(sqlite3* db, sqlite3_stmt* statement, int position, const SqlValue& value) {
  int rc = SQLITE_OK;
  const SqlValue::Variant& v = value.Value();
  if (std::holds_alternative<std::monostate>(v)) {
    rc = sqlite3_bind_null(statement, position);
  } else if (const auto* integer = std::get_if<std::int64_t>(&v)) {
    rc = sqlite3_bind_int64(statement, position, *integer);
  } else if (const auto* real = std::get_if<double>(&v)) {
    rc = sqlite3_bind_double(statement, position, *real);
  } else if (const auto* text = std::get_if<std::string>(&v)) {
    rc = sqlite3_bind_text64(statement, position, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (const auto* blob = std::get_if<SqlValue::Blob>(&v)) {
    rc = sqlite3_bind_blob64(statement, position, blob->data(), blob->size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) raiseEngineError(db, rc);
}

bool onlyBlanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == ';') ++text;
  return *text == '\0';
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

CppSQLite3Exception::CppSQLite3Exception(int code, const std::string& detail)
    : code_(code), message_(std::string(CodeName(code)) + "[" + std::to_string(code) + "]: " + detail) {}

const char* CppSQLite3Exception::CodeName(int code) {
  switch (code) {
    case SQLITE_OK: return "SQLITE_OK";
    case SQLITE_ERROR: return "SQLITE_ERROR";
    case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_ABORT: return "SQLITE_ABORT";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY: return "SQLITE_EMPTY";
    case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
    case SQLITE_MISUSE: return "SQLITE_MISUSE";
    case SQLITE_NOLFS: return "SQLITE_NOLFS";
    case SQLITE_AUTH: return "SQLITE_AUTH";
    case SQLITE_FORMAT: return "SQLITE_FORMAT";
    case SQLITE_RANGE: return "SQLITE_RANGE";
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    case CPPSQLITE_ERROR: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
  }
}

// ---------------------------------------------------------------------------------------------------

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement)
    : db_(db),
      statement_(statement),
      eof_(eof),
      columnCount_(sqlite3_column_count(statement)),
      ownsStatement_(ownsStatement) {}

CppSQLite3Query::CppSQLite3Query(sqlite3* db, std::shared_ptr<CppSQLite3KeptStatement> kept, bool eof)
    : db_(db),
      statement_(kept->statement),
      eof_(eof),
      columnCount_(sqlite3_column_count(kept->statement)),
      ownsStatement_(true),
      kept_(std::move(kept)) {
  kept_->inUse = true;
}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : db_(other.db_),
      statement_(std::exchange(other.statement_, nullptr)),
      eof_(other.eof_),
      columnCount_(other.columnCount_),
      ownsStatement_(other.ownsStatement_),
      kept_(std::move(other.kept_)) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
  if (this == &other) return *this;
  try {
    Finalize();
  } catch (const CppSQLite3Exception&) {
    // The target's statement goes away in any case; its error concerns nobody any more.
  }
  db_ = other.db_;
  statement_ = std::exchange(other.statement_, nullptr);
  eof_ = other.eof_;
  columnCount_ = other.columnCount_;
  ownsStatement_ = other.ownsStatement_;
  kept_ = std::move(other.kept_);
  return *this;
}

CppSQLite3Query::~CppSQLite3Query() {
  try {
    Finalize();
  } catch (const CppSQLite3Exception&) {
    // A destructor must not throw; the statement is released either way.
  }
}

void CppSQLite3Query::CheckStatement() const {
  if (statement_ == nullptr) throw CppSQLite3Exception(CPPSQLITE_ERROR, kNullStatement);
}

void CppSQLite3Query::CheckField(int field) const {
  CheckStatement();
  if (field < 0 || field > columnCount_ - 1) throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidFieldIndex);
}

int CppSQLite3Query::Release() {
  sqlite3_stmt* statement = std::exchange(statement_, nullptr);
  if (!kept_) return sqlite3_finalize(statement);
  // Reset at once: a statement left part-run would keep its transaction's locks.
  const int rc = sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  kept_->inUse = false;
  kept_.reset();
  return rc;
}

void CppSQLite3Query::RaiseAfterFinalize() { raiseEngineError(db_, Release()); }

bool CppSQLite3Query::IsEof() {
  CheckStatement();
  return eof_;
}

void CppSQLite3Query::NextRow() {
  CheckStatement();
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_DONE) {
    eof_ = true;
  } else if (rc != SQLITE_ROW) {
    RaiseAfterFinalize();
  }
}

int CppSQLite3Query::FieldCount() {
  CheckStatement();
  return columnCount_;
}

const char* CppSQLite3Query::FieldValue(int field) {
  CheckField(field);
  return reinterpret_cast<const char*>(sqlite3_column_text(statement_, field));
}

int CppSQLite3Query::FieldType(int field) {
  CheckField(field);
  return sqlite3_column_type(statement_, field);
}

int CppSQLite3Query::FieldIndex(const std::string& name) {
  CheckStatement();
  for (int field = 0; field < columnCount_; ++field) {
    const char* columnName = sqlite3_column_name(statement_, field);
    if (columnName != nullptr && name == columnName) return field;
  }
  throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidFieldName);
}

int CppSQLite3Query::GetInt(int field, int nullValue) {
  if (FieldType(field) == SQLITE_NULL) return nullValue;
  return sqlite3_column_int(statement_, field);
}

int CppSQLite3Query::GetInt(const std::string& name, int nullValue) { return GetInt(FieldIndex(name), nullValue); }

double CppSQLite3Query::GetDouble(int field, double nullValue) {
  if (FieldType(field) == SQLITE_NULL) return nullValue;
  return sqlite3_column_double(statement_, field);
}

std::string CppSQLite3Query::GetString(int field, const std::string& nullValue) {
  CheckField(field);
  // The text first (two calls into the engine instead of three): only a NULL, or a text the engine
  // could not make, has none, and a NULL is not converted, so its type still tells it.
  const unsigned char* text = sqlite3_column_text(statement_, field);
  if (text == nullptr) return sqlite3_column_type(statement_, field) == SQLITE_NULL ? nullValue : std::string();
  // Texts may hold zero bytes: take the column's length, not the first zero.
  return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement_, field));
}

std::string CppSQLite3Query::GetString(const std::string& name, const std::string& nullValue) {
  return GetString(FieldIndex(name), nullValue);
}

bool CppSQLite3Query::IsNull(int field) { return FieldType(field) == SQLITE_NULL; }

void CppSQLite3Query::Finalize() {
  if (statement_ == nullptr || !ownsStatement_) return;
  const int rc = Release();
  if (rc != SQLITE_OK) raiseEngineError(db_, rc);
}

CppSQLite3KeptStatement::~CppSQLite3KeptStatement() { sqlite3_finalize(statement); }

// ---------------------------------------------------------------------------------------------------

CppSQLite3DB::CppSQLite3DB(CppSQLite3DB&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), kept_(std::move(other.kept_)), busyTimeoutMs_(other.busyTimeoutMs_) {
  other.kept_.clear();
}

CppSQLite3DB& CppSQLite3DB::operator=(CppSQLite3DB&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = std::exchange(other.db_, nullptr);
    kept_ = std::move(other.kept_);
    other.kept_.clear();
    busyTimeoutMs_ = other.busyTimeoutMs_;
  }
  return *this;
}

CppSQLite3DB::~CppSQLite3DB() { Close(); }

void CppSQLite3DB::OpenEngine(const std::string& path, bool deleteOnClose) {
  Close();
  std::string uri = kMemoryDatabase;
  if (path != kMemoryDatabase) {
    const std::optional<std::filesystem::path> hostPath = platform::toHostPath(path);
    if (!hostPath) throw CppSQLite3Exception(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN));
    uri = common::StorageUri(hostPath->string(), deleteOnClose);
  }
  sqlite3* db = nullptr;
  const int rc = common::OpenStorageConnection(uri, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, &db);
  if (rc != SQLITE_OK) {
    const int code = db ? sqlite3_errcode(db) : rc;
    const std::string text = engineText(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    throw CppSQLite3Exception(code, text);
  }
  db_ = db;
  SetBusyTimeout(busyTimeoutMs_);
}

void CppSQLite3DB::Open(const std::string& path, bool deleteOnClose) { OpenEngine(path, deleteOnClose); }

void CppSQLite3DB::DropKept() {
  // Each is finalized now, or by the cursor still walking it when that lets it go.
  kept_.clear();
}

void CppSQLite3DB::Close() {
  DropKept();
  if (db_ == nullptr) return;
  // Cursors still alive keep their statements; v2 closes once they are finalized instead of failing.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void CppSQLite3DB::CheckDB() const {
  if (db_ == nullptr) throw CppSQLite3Exception(CPPSQLITE_ERROR, kDatabaseNotOpen);
}

void CppSQLite3DB::SetBusyTimeout(int milliseconds) {
  CheckDB();
  busyTimeoutMs_ = milliseconds;
  sqlite3_busy_timeout(db_, milliseconds);
}

int CppSQLite3DB::ExecuteUpdate(const std::string& sql) {
  CheckDB();
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string text = engineText(rc, error);
    sqlite3_free(error);
    throw CppSQLite3Exception(rc, text);
  }
  return sqlite3_changes(db_);
}

CppSQLite3Query CppSQLite3DB::StepFirstRow(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return CppSQLite3Query(db_, statement, true);
  if (rc == SQLITE_ROW) return CppSQLite3Query(db_, statement, false);
  raiseEngineError(db_, sqlite3_finalize(statement));
}

CppSQLite3Query CppSQLite3DB::ExecuteQuery(const std::string& sql) {
  CheckDB();
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
  if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "");
  return StepFirstRow(statement);
}

int CppSQLite3DB::ExecuteScalar(const std::string& sql) {
  CppSQLite3Query query = ExecuteQuery(sql);
  if (query.IsEof() || query.FieldCount() < 1) throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidScalarQuery);
  // A NULL first column has no text: it counts as the empty text, 0.
  const char* value = query.FieldValue(0);
  return value ? std::atoi(value) : 0;
}

bool CppSQLite3DB::HasTable(const std::string& name) {
  CheckDB();
  // The finished query text never grew beyond its limit; a longer one never ran.
  if (sizeof(kHasTableQueryPrefix) - 1 + name.size() + sizeof(kHasTableQuerySuffix) - 1 > kHasTableQueryLimit) {
    throw CppSQLite3Exception(SQLITE_ERROR, "");
  }
  // The name is bound, so that no name can change the query (a name such as "tbl_name" written in
  // double quotes would be taken for the column of that name).
  CppSQLite3Query query = ExecuteQuery("select count(*) from sqlite_master where type=\"table\" and name=?", {name});
  if (query.IsEof() || query.FieldCount() < 1) throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidScalarQuery);
  return query.GetInt(0) > 0;
}

sqlite3_stmt* CppSQLite3DB::Prepare(const std::string& sql, const std::vector<SqlValue>& params) {
  CheckDB();
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
  if (rc != SQLITE_OK) raiseEngineError(db_, rc);
  // Values are bound to exactly one statement: a second one would run without them.
  if (statement == nullptr || !onlyBlanks(tail)) {
    sqlite3_finalize(statement);
    throw CppSQLite3Exception(SQLITE_MISUSE, sqlite3_errstr(SQLITE_MISUSE));
  }
  if (sqlite3_bind_parameter_count(statement) != static_cast<int>(params.size())) {
    sqlite3_finalize(statement);
    throw CppSQLite3Exception(SQLITE_RANGE, sqlite3_errstr(SQLITE_RANGE));
  }
  try {
    for (size_t i = 0; i < params.size(); ++i) bindValue(db_, statement, static_cast<int>(i) + 1, params[i]);
  } catch (...) {
    sqlite3_finalize(statement);
    throw;
  }
  return statement;
}

int CppSQLite3DB::ExecuteUpdate(const std::string& sql, const std::vector<SqlValue>& params) {
  sqlite3_stmt* statement = Prepare(sql, params);
  int rc = sqlite3_step(statement);
  while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
  rc = sqlite3_finalize(statement);
  if (rc != SQLITE_OK) raiseEngineError(db_, rc);
  return sqlite3_changes(db_);
}

CppSQLite3Query CppSQLite3DB::ExecuteQuery(const std::string& sql, const std::vector<SqlValue>& params) {
  return StepFirstRow(Prepare(sql, params));
}

std::shared_ptr<CppSQLite3KeptStatement> CppSQLite3DB::Kept(const std::string& sql,
                                                            const std::vector<SqlValue>& params) {
  CheckDB();
  const auto found = kept_.find(sql);
  if (found == kept_.end()) {
    auto kept = std::make_shared<CppSQLite3KeptStatement>(nullptr);
    kept->statement = Prepare(sql, params);  // checked and bound
    kept_.emplace(sql, kept);
    return kept;
  }
  if (found->second->inUse) return nullptr;
  sqlite3_stmt* statement = found->second->statement;
  sqlite3_clear_bindings(statement);
  if (sqlite3_bind_parameter_count(statement) != static_cast<int>(params.size()))
    throw CppSQLite3Exception(SQLITE_RANGE, sqlite3_errstr(SQLITE_RANGE));
  for (size_t i = 0; i < params.size(); ++i) bindValue(db_, statement, static_cast<int>(i) + 1, params[i]);
  return found->second;
}

int CppSQLite3DB::ExecuteKept(const std::string& sql, const std::vector<SqlValue>& params) {
  const std::shared_ptr<CppSQLite3KeptStatement> kept = Kept(sql, params);
  if (!kept) return ExecuteUpdate(sql, params);  // a cursor walks the kept one
  sqlite3_stmt* statement = kept->statement;
  int rc = sqlite3_step(statement);
  while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
  // Reset at once: a statement left part-run would keep its transaction's locks.
  const int reset = sqlite3_reset(statement);
  if (rc != SQLITE_DONE) raiseEngineError(db_, reset != SQLITE_OK ? reset : rc);
  return sqlite3_changes(db_);
}

int CppSQLite3DB::ExecuteKeptScalar(const std::string& sql) {
  const std::shared_ptr<CppSQLite3KeptStatement> kept = Kept(sql, {});
  if (!kept) {
    // A cursor walks the kept one: a statement of its own, answering as the kept one does.
    CppSQLite3Query query = ExecuteQuery(sql, {});
    if (query.IsEof() || query.FieldCount() < 1) throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidScalarQuery);
    const char* value = query.FieldValue(0);
    return value ? std::atoi(value) : 0;
  }
  sqlite3_stmt* statement = kept->statement;
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) {
    const int reset = sqlite3_reset(statement);
    if (rc == SQLITE_DONE) throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidScalarQuery);
    raiseEngineError(db_, reset != SQLITE_OK ? reset : rc);
  }
  // As ExecuteScalar: the first column's text through atoi, a NULL counting as 0.
  const unsigned char* value = sqlite3_column_count(statement) > 0 ? sqlite3_column_text(statement, 0) : nullptr;
  const bool hasColumn = sqlite3_column_count(statement) > 0;
  const int result = value ? std::atoi(reinterpret_cast<const char*>(value)) : 0;
  sqlite3_reset(statement);
  if (!hasColumn) throw CppSQLite3Exception(CPPSQLITE_ERROR, kInvalidScalarQuery);
  return result;
}

CppSQLite3Query CppSQLite3DB::ExecuteKeptQuery(const std::string& sql, const std::vector<SqlValue>& params) {
  std::shared_ptr<CppSQLite3KeptStatement> kept = Kept(sql, params);
  if (!kept) return ExecuteQuery(sql, params);  // a cursor walks the kept one
  const int rc = sqlite3_step(kept->statement);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return CppSQLite3Query(db_, std::move(kept), rc == SQLITE_DONE);
  const int reset = sqlite3_reset(kept->statement);
  sqlite3_clear_bindings(kept->statement);
  raiseEngineError(db_, reset != SQLITE_OK ? reset : rc);
}

void CppSQLite3DB::OpenMemoryCopy(const std::string& path) {
  OpenEngine(kMemoryDatabase, false);
  try {
    const std::optional<std::filesystem::path> hostPath = platform::toHostPath(path);
    if (!hostPath) return;  // nothing to copy: the memory database stays empty
    // The path is bound, not written into the statement, so that no path can change it.
    ExecuteUpdate("ATTACH DATABASE ? AS file_source;", {common::StorageUri(hostPath->string(), true)});
    CppSQLite3Query objects = ExecuteQuery("SELECT * FROM file_source.sqlite_master");
    while (!objects.IsEof()) {
      const std::string type = objects.GetString(0);
      const std::string name = objects.GetString(1);
      if (type == "view") {
        ExecuteUpdate(objects.GetString(4));
      } else if (type == "table" && name.rfind("sqlite_", 0) != 0) {
        // The engine's own tables (sqlite_sequence, sqlite_stat1) cannot be created by name; trying
        // would end the copy before the tables and indexes that follow them.
        ExecuteUpdate("CREATE " + type + " " + quotedIdentifier(name) + " AS SELECT * FROM file_source." +
                      quotedIdentifier(name) + ";");
      } else if (type == "index" && !objects.IsNull(4)) {
        ExecuteUpdate(objects.GetString(4));
      }
      objects.NextRow();
    }
    objects.Finalize();
    ExecuteUpdate("DETACH file_source;");
  } catch (const CppSQLite3Exception&) {
    // By design: the memory database keeps what was copied before the failure. The file is let go
    // all the same (detaching it removes it), rather than held open until the connection closes.
    sqlite3_exec(db_, "DETACH file_source;", nullptr, nullptr, nullptr);
  }
}
