#include "tunedesk/virus/statement_batch.h"

namespace virus {

void StatementBatch::Add(std::string sql, std::vector<SqlValue> params) {
  statements_.push_back({std::move(sql), std::move(params)});
}

void StatementBatch::Run(CppSQLite3DB& db) {
  std::vector<SqlStatement> statements;
  statements.swap(statements_);
  if (statements.empty()) return;
  db.ExecuteUpdate("BEGIN TRANSACTION;");
  try {
    for (const SqlStatement& statement : statements) db.ExecuteUpdate(statement.sql, statement.params);
    db.ExecuteUpdate("COMMIT;");
  } catch (...) {
    try {
      db.ExecuteUpdate("ROLLBACK;");
    } catch (const CppSQLite3Exception&) {
      // The engine may have rolled back already (a full disk does); the first error is the one to raise.
    }
    throw;
  }
}

}  // namespace virus
