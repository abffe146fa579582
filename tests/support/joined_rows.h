#pragma once
// A query's rows as the tests compare them: each row's fields as text ("" for NULL) joined by "|".
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"

namespace testsupport {

// The row the query stands on.
std::string JoinedRow(CppSQLite3Query& query);
// The first row of the query's answer; "" when it has none.
std::string FirstJoinedRow(CppSQLite3DB& db, const std::string& sql);
// Every row of the query's answer.
std::vector<std::string> JoinedRows(CppSQLite3DB& db, const std::string& sql, const std::vector<SqlValue>& params = {});

}  // namespace testsupport
