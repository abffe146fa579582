#pragma once
// A transaction that is rolled back unless it was committed: an exception between BEGIN and COMMIT
// leaves the database as it was.
//
//   common::Transaction transaction(db);
//   db.ExecuteUpdate(...);
//   transaction.Commit();
#include "common/database/CppSQLite3.h"

namespace common {

class Transaction {
 public:
  explicit Transaction(CppSQLite3DB& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Raises the database's error; the destructor then rolls back.
  void Commit();

 private:
  CppSQLite3DB& db_;
  bool open_ = true;
};

}  // namespace common
