#include "common/database/transaction.h"

namespace common {

Transaction::Transaction(CppSQLite3DB& db) : db_(db) { db_.ExecuteUpdate("BEGIN TRANSACTION;"); }

Transaction::~Transaction() {
  if (!open_) return;
  try {
    db_.ExecuteUpdate("ROLLBACK;");
  } catch (const CppSQLite3Exception&) {
    // The engine may have rolled back already (a full disk does); the error that ended the
    // transaction is the one its caller sees.
  }
}

void Transaction::Commit() {
  db_.ExecuteUpdate("COMMIT;");
  open_ = false;
}

}  // namespace common
