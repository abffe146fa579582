// The statement batch changes the history database all at once or not at all.
#include <gtest/gtest.h>

#include "tunedesk/virus/statement_batch.h"

namespace virus_tests {
namespace {

TEST(StatementBatch, RunsEveryStatementInOneTransactionOrNone) {
  CppSQLite3DB db;
  db.Open(":memory:");
  db.ExecuteUpdate("CREATE TABLE t (a TEXT);");
  virus::StatementBatch batch;
  batch.Add("INSERT INTO t VALUES (?);", {"one"});
  batch.Add("INSERT INTO t VALUES (?);", {"it's \"two\""});
  batch.Run(db);
  EXPECT_TRUE(batch.Empty());
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM t WHERE a = 'it''s \"two\"';"), 1);

  batch.Add("INSERT INTO t VALUES (?);", {"three"});
  batch.Add("INSERT INTO missing VALUES (1);");
  EXPECT_THROW(batch.Run(db), CppSQLite3Exception);
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM t;"), 2);
  // No transaction is left open behind the failure.
  EXPECT_NO_THROW(db.ExecuteUpdate("BEGIN TRANSACTION; COMMIT;"));
  EXPECT_TRUE(batch.Empty());
}

}  // namespace
}  // namespace virus_tests
