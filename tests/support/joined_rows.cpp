/*
 * Turns query answers into text rows: JoinedRow joins the fields of the current row, and the other
 * two run SQL and pass its first or every row through it.
 */
#include "tests/support/joined_rows.h"

namespace testsupport {

std::string JoinedRow(CppSQLite3Query& query) {
  std::string row;
  // The separator goes before every field but the first, so fields "a", "b", "c" give "a|b|c".
  for (int field = 0; field < query.FieldCount(); ++field) row += (field ? "|" : "") + query.GetString(field);
  return row;
}

std::string FirstJoinedRow(CppSQLite3DB& db, const std::string& sql) {
  CppSQLite3Query query = db.ExecuteQuery(sql);
  return query.IsEof() ? std::string() : JoinedRow(query);
}

std::vector<std::string> JoinedRows(CppSQLite3DB& db, const std::string& sql, const std::vector<SqlValue>& params) {
  std::vector<std::string> rows;
  // An empty parameter list runs the plain ExecuteQuery overload; a query with no rows gives an
  // empty vector.
  for (CppSQLite3Query query = params.empty() ? db.ExecuteQuery(sql) : db.ExecuteQuery(sql, params); !query.IsEof();
       query.NextRow())
    rows.push_back(JoinedRow(query));
  return rows;
}

}  // namespace testsupport
