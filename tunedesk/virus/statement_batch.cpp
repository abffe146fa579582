/*
 * Collects statements with their bound values and later runs them all in one transaction, emptying
 * the batch as it starts.
 */
#include "tunedesk/virus/statement_batch.h"

#include "common/database/transaction.h"

namespace virus {

void StatementBatch::Add(std::string sql, std::vector<SqlValue> params) {
  statements_.push_back({std::move(sql), std::move(params)});
}

void StatementBatch::Run(CppSQLite3DB& db) {
  std::vector<SqlStatement> statements;
  // Swapping the statements out first leaves the batch empty even when a statement throws.
  statements.swap(statements_);
  if (statements.empty()) return;
  common::Transaction transaction(db);
  for (const SqlStatement& statement : statements) db.ExecuteUpdate(statement.sql, statement.params);
  transaction.Commit();
}

}  // namespace virus
