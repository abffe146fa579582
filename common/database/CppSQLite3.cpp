#include "common/database/CppSQLite3.h"

#include <sqlite3.h>

CppSQLite3Exception::CppSQLite3Exception(int code, const std::string& detail)
    : code_(code), message_(std::string(CodeName(code)) + "[" + std::to_string(code) + "]: " + detail) {}

const char* CppSQLite3Exception::CodeName(int code) { return code == CPPSQLITE_ERROR ? "CPPSQLITE_ERROR" : "UNKNOWN_ERROR"; }

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement)
    : db_(db), statement_(statement), eof_(eof), ownsStatement_(ownsStatement) {}
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept { *this = std::move(other); }
CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept { return *this; }
CppSQLite3Query::~CppSQLite3Query() {}
bool CppSQLite3Query::IsEof() { return eof_; }
void CppSQLite3Query::NextRow() {}
int CppSQLite3Query::FieldCount() { return 0; }
const char* CppSQLite3Query::FieldValue(int) { return nullptr; }
int CppSQLite3Query::FieldType(int) { return SQLITE_NULL; }
int CppSQLite3Query::FieldIndex(const std::string&) { return 0; }
int CppSQLite3Query::GetInt(int, int nullValue) { return nullValue; }
int CppSQLite3Query::GetInt(const std::string&, int nullValue) { return nullValue; }
double CppSQLite3Query::GetDouble(int, double nullValue) { return nullValue; }
std::string CppSQLite3Query::GetString(int, const std::string& nullValue) { return nullValue; }
std::string CppSQLite3Query::GetString(const std::string&, const std::string& nullValue) { return nullValue; }
bool CppSQLite3Query::IsNull(int) { return true; }
void CppSQLite3Query::Finalize() {}

CppSQLite3DB::CppSQLite3DB(CppSQLite3DB&& other) noexcept { *this = std::move(other); }
CppSQLite3DB& CppSQLite3DB::operator=(CppSQLite3DB&& other) noexcept { return *this; }
CppSQLite3DB::~CppSQLite3DB() {}
void CppSQLite3DB::Open(const std::string&, bool) { throw CppSQLite3Exception(CPPSQLITE_ERROR, "not built yet"); }
void CppSQLite3DB::Close() {}
void CppSQLite3DB::SetBusyTimeout(int) {}
int CppSQLite3DB::ExecuteUpdate(const std::string&) { return 0; }
CppSQLite3Query CppSQLite3DB::ExecuteQuery(const std::string&) { return {}; }
int CppSQLite3DB::ExecuteScalar(const std::string&) { return 0; }
bool CppSQLite3DB::HasTable(const std::string&) { return false; }
int CppSQLite3DB::ExecuteUpdate(const std::string&, const std::vector<SqlValue>&) { return 0; }
CppSQLite3Query CppSQLite3DB::ExecuteQuery(const std::string&, const std::vector<SqlValue>&) { return {}; }
void CppSQLite3DB::OpenMemoryCopy(const std::string&) {}
