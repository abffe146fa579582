#pragma once
// Databases of the installation made from SQL text: a new database in the suite's file format is
// filled by the statements and written protected, as every shipped database is stored.
#include <functional>
#include <string>

class CppSQLite3DB;

namespace dbbuild {

// Fills a new database (inside one transaction); raises CppSQLite3Exception on a failing statement.
using DatabaseFiller = std::function<void(CppSQLite3DB& db)>;

// Fills a new database and writes it protected to protectedPath, replacing what is there only once
// the new file is whole. The plain database is made beside the output and removed. Paths are host
// paths or Windows paths of the machine. Throws std::runtime_error naming the path and the failure.
void BuildProtectedDatabase(const DatabaseFiller& fill, const std::string& protectedPath);

// The same with the statements of an SQL text (any number).
void BuildProtectedDatabase(const std::string& sql, const std::string& protectedPath);

}  // namespace dbbuild
