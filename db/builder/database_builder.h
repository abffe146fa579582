#pragma once
// Databases of the installation made from SQL text: a new database in the suite's file format is
// filled by the statements and written protected, as every shipped database is stored.
#include <string>

namespace dbbuild {

// Runs the statements (any number, in one transaction) on a new database and writes it protected
// to protectedPath, replacing what is there only once the new file is whole. The plain database
// is made beside the output and removed. Paths are host paths or Windows paths of the machine.
// Throws std::runtime_error naming the path or the failing statement.
void BuildProtectedDatabase(const std::string& sql, const std::string& protectedPath);

}  // namespace dbbuild
