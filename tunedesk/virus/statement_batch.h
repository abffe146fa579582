#pragma once
// A statement batch: SQL statements collected while a task changes files, run together at its end
// between "BEGIN TRANSACTION;" and "COMMIT;", so the history database changes all at once or not at all.
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"

namespace virus {

// One statement with its "?" placeholders and the values bound to them.
struct SqlStatement {
  std::string sql;
  std::vector<SqlValue> params;
};

class StatementBatch {
 public:
  void Add(std::string sql, std::vector<SqlValue> params = {});
  bool Empty() const { return statements_.empty(); }
  size_t Size() const { return statements_.size(); }

  // Runs every statement inside one transaction and empties the batch. On a failure the
  // transaction is rolled back (nothing of the batch stays) and the database error is raised.
  void Run(CppSQLite3DB& db);

 private:
  std::vector<SqlStatement> statements_;
};

}  // namespace virus
