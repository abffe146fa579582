// The wrapper's operations: messages and codes, cursor semantics, scalars, table tests, bound values.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "tests/common_database/exception_text.h"
#include "tests/support/scratch_folder.h"

using testsupport::ScratchFolder;

namespace {

class WrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.Open((folder / "wrapper.gdb").string());
    db.ExecuteUpdate(
        "CREATE TABLE item (id INTEGER PRIMARY KEY, Name TEXT, size REAL, note TEXT);"
        "INSERT INTO item VALUES (1, 'first', 1.5, NULL);"
        "INSERT INTO item VALUES (2, 'second', 2.5, 'x');"
        "CREATE VIEW item_names AS SELECT Name FROM item;"
        "CREATE INDEX item_by_name ON item (Name);");
  }

  ScratchFolder folder;
  CppSQLite3DB db;
};

}  // namespace

TEST(CppSQLite3Exception, MessageNamesTheCode) {
  EXPECT_EQ(CppSQLite3Exception(1000, "Database not open").Message(), "CPPSQLITE_ERROR[1000]: Database not open");
  EXPECT_EQ(CppSQLite3Exception(14, "unable to open database file").Message(),
            "SQLITE_CANTOPEN[14]: unable to open database file");
  EXPECT_EQ(CppSQLite3Exception(101, "").Message(), "SQLITE_DONE[101]: ");
  EXPECT_EQ(CppSQLite3Exception(26, "x").Message(), "UNKNOWN_ERROR[26]: x");
  EXPECT_EQ(CppSQLite3Exception(1000, "x").Code(), 1000);
  EXPECT_STREQ(CppSQLite3Exception(5, "busy").what(), "SQLITE_BUSY[5]: busy");
}

TEST(CppSQLite3DB, EveryOperationNeedsAnOpenConnection) {
  CppSQLite3DB db;
  const std::vector<std::function<void()>> operations = {
      [&] { db.SetBusyTimeout(10); },
      [&] { db.ExecuteUpdate("select 1"); },
      [&] { db.ExecuteQuery("select 1"); },
      [&] { db.ExecuteScalar("select 1"); },
      [&] { db.HasTable("t"); },
      [&] { db.ExecuteUpdate("select ?", {1}); },
      [&] { db.ExecuteQuery("select ?", {1}); },
      [&] { db.ExecuteKept("select ?", {1}); },
      [&] { db.ExecuteKeptScalar("select 1"); },
  };
  for (const auto& operation : operations) {
    EXPECT_EQ(messageOf(operation), "CPPSQLITE_ERROR[1000]: Database not open");
  }
  EXPECT_NO_THROW(db.Close());
}

TEST_F(WrapperTest, CursorWalksRowsAndReadsColumns) {
  CppSQLite3Query query = db.ExecuteQuery("SELECT id, Name, size, note FROM item ORDER BY id");
  ASSERT_FALSE(query.IsEof());
  EXPECT_EQ(query.FieldCount(), 4);
  EXPECT_EQ(query.GetInt(0), 1);
  EXPECT_EQ(query.GetString("Name"), "first");
  EXPECT_DOUBLE_EQ(query.GetDouble(2), 1.5);
  EXPECT_TRUE(query.IsNull(3));
  EXPECT_EQ(query.FieldType(3), SQLITE_NULL);
  EXPECT_EQ(query.FieldValue(3), nullptr);
  EXPECT_EQ(query.GetString(3, "none"), "none");
  EXPECT_EQ(query.GetInt(3, -7), -7);
  EXPECT_DOUBLE_EQ(query.GetDouble(3, 9.5), 9.5);
  query.NextRow();
  ASSERT_FALSE(query.IsEof());
  EXPECT_STREQ(query.FieldValue(1), "second");
  query.NextRow();
  EXPECT_TRUE(query.IsEof());
}

TEST_F(WrapperTest, CursorErrors) {
  CppSQLite3Query query = db.ExecuteQuery("SELECT id, Name FROM item");
  EXPECT_EQ(messageOf([&] { query.FieldValue(2); }), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
  EXPECT_EQ(messageOf([&] { query.GetInt(-1); }), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
  EXPECT_EQ(messageOf([&] { query.FieldIndex("name"); }), "CPPSQLITE_ERROR[1000]: Invalid field name requested");
  EXPECT_EQ(query.FieldIndex("Name"), 1);

  CppSQLite3Query empty;
  EXPECT_EQ(messageOf([&] { empty.IsEof(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  EXPECT_EQ(messageOf([&] { empty.NextRow(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  EXPECT_NO_THROW(empty.Finalize());
}

TEST_F(WrapperTest, QueryWithoutRowsIsAtTheEndAtOnce) {
  CppSQLite3Query query = db.ExecuteQuery("SELECT * FROM item WHERE id > 100");
  EXPECT_TRUE(query.IsEof());
  EXPECT_EQ(query.FieldCount(), 4);
}

TEST_F(WrapperTest, AssignmentMovesTheStatementAndFinalizesTheTargets) {
  CppSQLite3Query target = db.ExecuteQuery("SELECT Name FROM item ORDER BY id");
  CppSQLite3Query source = db.ExecuteQuery("SELECT id, Name FROM item ORDER BY id DESC");
  target = std::move(source);
  EXPECT_EQ(target.FieldCount(), 2);
  EXPECT_EQ(target.GetInt(0), 2);
  EXPECT_EQ(messageOf([&] { source.IsEof(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
  target.Finalize();
  // Neither statement is left behind on the connection.
  EXPECT_EQ(sqlite3_next_stmt(db.Handle(), nullptr), nullptr);
}

TEST_F(WrapperTest, FailuresCarryTheEnginesCodeAndText) {
  EXPECT_EQ(messageOf([&] { db.ExecuteUpdate("INSERT INTO nowhere VALUES (1)"); }),
            "SQLITE_ERROR[1]: no such table: nowhere");
  EXPECT_EQ(messageOf([&] { db.ExecuteUpdate("INSERT INTO item (id) VALUES (1)"); }),
            "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: item.id");
  // A statement that cannot be prepared raises its code with no detail.
  EXPECT_EQ(messageOf([&] { db.ExecuteQuery("SELEKT 1"); }), "SQLITE_ERROR[1]: ");
  // A failing step finalizes and raises the finalize code with the connection's text.
  EXPECT_EQ(messageOf([&] { db.ExecuteQuery("SELECT abs(-9223372036854775807 - 1)"); }),
            "SQLITE_ERROR[1]: integer overflow");
}

TEST_F(WrapperTest, ExecuteUpdateCountsTheRowsOfTheLastStatement) {
  EXPECT_EQ(db.ExecuteUpdate("UPDATE item SET note = 'y'"), 2);
  EXPECT_EQ(db.ExecuteUpdate("UPDATE item SET note = 'z' WHERE id = 1; DELETE FROM item WHERE id = 5"), 0);
}

TEST_F(WrapperTest, ExecuteScalarConvertsWithAtoi) {
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM item"), 2);
  EXPECT_EQ(db.ExecuteScalar("SELECT '12abc'"), 12);
  EXPECT_EQ(db.ExecuteScalar("SELECT 'abc'"), 0);
  EXPECT_EQ(db.ExecuteScalar("SELECT NULL"), 0);
  EXPECT_EQ(messageOf([&] { db.ExecuteScalar("SELECT id FROM item WHERE id > 100"); }),
            "CPPSQLITE_ERROR[1000]: Invalid scalar query");
}

TEST_F(WrapperTest, HasTableIsTrueForTablesOnly) {
  EXPECT_TRUE(db.HasTable("item"));
  EXPECT_FALSE(db.HasTable("item_names"));    // a view
  EXPECT_FALSE(db.HasTable("item_by_name"));  // an index
  EXPECT_FALSE(db.HasTable("Item"));
  EXPECT_FALSE(db.HasTable("missing"));
  // Names of sqlite_master's own columns are names, not columns.
  EXPECT_FALSE(db.HasTable("tbl_name"));
  EXPECT_FALSE(db.HasTable("name"));
  EXPECT_FALSE(db.HasTable("x\" or \"1\"=\"1"));
}

TEST_F(WrapperTest, HasTableTakesNamesUpTo62Characters) {
  const std::string longest(62, 'n');
  db.ExecuteUpdate("CREATE TABLE " + longest + " (a)");
  EXPECT_TRUE(db.HasTable(longest));
  EXPECT_EQ(messageOf([&] { db.HasTable(longest + "n"); }), "SQLITE_ERROR[1]: ");
}

TEST_F(WrapperTest, BoundValuesKeepQuotesAndApostrophes) {
  const std::string path = "C:\\Documents and Settings\\O'Brien\\\"quoted\" name; DROP TABLE item;--";
  const SqlValue::Blob blob = {0, 1, 2, 255};
  EXPECT_EQ(db.ExecuteUpdate("INSERT INTO item (id, Name, size, note) VALUES (?, ?, ?, ?)", {7, path, 0.25, nullptr}),
            1);
  EXPECT_EQ(db.ExecuteUpdate("UPDATE item SET note = ? WHERE Name = ?", {blob, path}), 1);

  CppSQLite3Query query = db.ExecuteQuery("SELECT id, size, note FROM item WHERE Name = ?", {path});
  ASSERT_FALSE(query.IsEof());
  EXPECT_EQ(query.GetInt(0), 7);
  EXPECT_DOUBLE_EQ(query.GetDouble(1), 0.25);
  EXPECT_EQ(query.FieldType(2), SQLITE_BLOB);
  EXPECT_EQ(query.GetString(2), std::string("\0\1\2\xff", 4));
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM item"), 3);

  CppSQLite3Query nothing = db.ExecuteQuery("SELECT id FROM item WHERE Name = ?", {std::string("first'")});
  EXPECT_TRUE(nothing.IsEof());
}

TEST_F(WrapperTest, BoundValuesMustMatchOneStatement) {
  EXPECT_EQ(messageOf([&] { db.ExecuteUpdate("DELETE FROM item WHERE id = ?", {}); }).substr(0, 17),
            "SQLITE_RANGE[25]:");
  EXPECT_EQ(messageOf([&] { db.ExecuteQuery("SELECT ?", {1, 2}); }).substr(0, 17), "SQLITE_RANGE[25]:");
  EXPECT_EQ(messageOf([&] { db.ExecuteUpdate("DELETE FROM item WHERE id = ?; DELETE FROM item", {1}); }).substr(0, 19),
            "SQLITE_MISUSE[21]: ");
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM item"), 2);
  EXPECT_EQ(messageOf([&] { db.ExecuteUpdate("INSERT INTO item (id) VALUES (?)", {1}); }),
            "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: item.id");
}

TEST_F(WrapperTest, BusyTimeoutIsAppliedAtEveryOpen) {
  db.SetBusyTimeout(1234);
  db.Close();
  db.Open((folder / "wrapper.gdb").string());
  // The engine reports its busy timeout through the pragma of that name.
  EXPECT_EQ(db.ExecuteScalar("PRAGMA busy_timeout"), 1234);
  CppSQLite3DB fresh;
  fresh.Open(":memory:");
  EXPECT_EQ(fresh.ExecuteScalar("PRAGMA busy_timeout"), CppSQLite3DB::kDefaultBusyTimeoutMs);
}

// Kept statements answer as the one-off ones do, call after call, through failures, schema changes,
// a second connection's writes and a reopening.
TEST_F(WrapperTest, KeptStatementsAnswerAsOneOffOnes) {
  const std::string insert = "INSERT INTO item (id, Name) VALUES ((SELECT MAX(id) FROM item) + 1, ?)";
  const std::string largest = "SELECT MAX(id) FROM item;";
  for (const char* name : {"third", "it's \"quoted\"", "다섯째"}) {
    EXPECT_EQ(db.ExecuteKept(insert, {std::string(name)}), 1);
    EXPECT_EQ(db.ExecuteKeptScalar(largest), db.ExecuteScalar(largest));
  }
  EXPECT_EQ(db.ExecuteScalar("SELECT Name FROM item WHERE id = 5"), 0);  // text through atoi
  EXPECT_EQ(db.ExecuteQuery("SELECT Name FROM item WHERE id = 5").GetString(0), "다섯째");

  // A failed run leaves the statement ready for the next values; wrong counts are refused.
  EXPECT_EQ(messageOf([&] { db.ExecuteKept("INSERT INTO item (id) VALUES (?)", {1}); }),
            "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: item.id");
  EXPECT_EQ(db.ExecuteKept("INSERT INTO item (id) VALUES (?)", {50}), 1);
  EXPECT_EQ(messageOf([&] { db.ExecuteKept("INSERT INTO item (id) VALUES (?)", {}); }).substr(0, 17),
            "SQLITE_RANGE[25]:");
  EXPECT_EQ(messageOf([&] { db.ExecuteKeptScalar("SELECT id FROM item WHERE id < 0"); }),
            "CPPSQLITE_ERROR[1000]: Invalid scalar query");

  // Kept statements are never left running: transactions and schema changes go on around them,
  // and they see what other statements wrote.
  db.ExecuteUpdate("BEGIN; UPDATE item SET size = 1; COMMIT;");
  EXPECT_EQ(db.ExecuteUpdate("INSERT INTO item (id) VALUES (60)"), 1);
  db.ExecuteUpdate("ALTER TABLE item ADD COLUMN extra TEXT;");
  EXPECT_EQ(db.ExecuteKeptScalar(largest), 60);
  db.ExecuteUpdate("BEGIN;");
  EXPECT_EQ(db.ExecuteKept(insert, {std::string("after")}), 1);
  db.ExecuteUpdate("COMMIT;");
  EXPECT_EQ(db.ExecuteScalar(largest), 61);

  // They go with the connection; a reopened one prepares them again.
  db.Close();
  EXPECT_EQ(messageOf([&] { db.ExecuteKeptScalar(largest); }), "CPPSQLITE_ERROR[1000]: Database not open");
  db.Open((folder / "wrapper.gdb").string());
  EXPECT_EQ(db.ExecuteKeptScalar(largest), 61);
  CppSQLite3DB moved = std::move(db);
  EXPECT_EQ(moved.ExecuteKeptScalar(largest), 61);
}

// A value the engine refuses to bind (longer than its limit) fails that call only: the kept
// statement stays prepared for the next values (it was finalized while still kept: a crash).
TEST_F(WrapperTest, AKeptStatementOutlivesARefusedValue) {
  sqlite3_limit(db.Handle(), SQLITE_LIMIT_LENGTH, 100);
  const std::string update = "UPDATE item SET note = ? WHERE id = ?";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(messageOf([&] {
                db.ExecuteKept(update, {std::string(200, 'n'), 1});
              }).substr(0, 17),
              "SQLITE_TOOBIG[18]");
    EXPECT_EQ(db.ExecuteKept(update, {"short", 1}), 1);
  }
  EXPECT_EQ(db.ExecuteQuery("SELECT note FROM item WHERE id = 1").GetString(0), "short");
}

// A kept cursor gives the rows a one-off one gives, value after value; cursors over one text nest;
// one left part-way holds no lock once it is gone; a failure leaves the statement ready.
TEST_F(WrapperTest, KeptCursorsAnswerAsOneOffOnes) {
  for (int id = 3; id <= 40; ++id)
    db.ExecuteUpdate("INSERT INTO item (id, Name, size) VALUES (?, ?, ?)",
                     {id, "n" + std::to_string(id % 7), id * 0.5});
  const std::string byName = "SELECT id, Name, size, note FROM item WHERE Name = ? ORDER BY id";
  const auto rowsOf = [](CppSQLite3Query query) {
    std::string rows;
    for (; !query.IsEof(); query.NextRow())
      for (int field = 0; field < query.FieldCount(); ++field) rows += query.GetString(field, "NULL") + "|";
    return rows;
  };
  for (const char* name : {"n1", "first", "n3", "none", "n1", "second"})
    EXPECT_EQ(rowsOf(db.ExecuteKeptQuery(byName, {name})), rowsOf(db.ExecuteQuery(byName, {name}))) << name;

  // Nested over one text: the inner cursor has a statement of its own, the outer one goes on.
  CppSQLite3Query outer = db.ExecuteKeptQuery(byName, {"n2"});
  ASSERT_FALSE(outer.IsEof());
  EXPECT_EQ(rowsOf(db.ExecuteKeptQuery(byName, {"n4"})), rowsOf(db.ExecuteQuery(byName, {"n4"})));
  EXPECT_EQ(db.ExecuteKept("UPDATE item SET note = ? WHERE Name = ?", {"x", "n5"}), 6);
  EXPECT_EQ(outer.GetInt(0), 2 + 7);
  CppSQLite3Query moved = std::move(outer);
  moved.NextRow();
  EXPECT_EQ(moved.GetInt(0), 2 + 14);

  // Given up part-way (moved over, destroyed): reset, so the table can be changed at once.
  moved = db.ExecuteKeptQuery(byName, {"n3"});
  { CppSQLite3Query partWay = db.ExecuteKeptQuery(byName, {"n6"}); }
  moved.Finalize();
  EXPECT_NO_THROW(db.ExecuteUpdate("DROP INDEX item_by_name"));
  EXPECT_EQ(rowsOf(db.ExecuteKeptQuery(byName, {"n6"})), rowsOf(db.ExecuteQuery(byName, {"n6"})));

  // A failing step or value raises as the one-off cursor does and leaves the statement ready.
  const std::string overflow = "SELECT abs(?) FROM item WHERE id = 1";
  EXPECT_EQ(messageOf([&] { db.ExecuteKeptQuery(overflow, {INT64_MIN}); }), "SQLITE_ERROR[1]: integer overflow");
  EXPECT_EQ(db.ExecuteKeptQuery(overflow, {-5}).GetInt(0), 5);
  sqlite3_limit(db.Handle(), SQLITE_LIMIT_LENGTH, 100);
  EXPECT_EQ(messageOf([&] { db.ExecuteKeptQuery(byName, {std::string(200, 'n')}); }).substr(0, 17),
            "SQLITE_TOOBIG[18]");
  EXPECT_EQ(db.ExecuteKept("UPDATE item SET note = ? WHERE id = 1", {"short"}), 1);
  EXPECT_EQ(rowsOf(db.ExecuteKeptQuery(byName, {"first"})), "1|first|1.5|short|");

  // A cursor outlives its connection's close: it reads on and lets its statement go when done.
  CppSQLite3Query open = db.ExecuteKeptQuery(byName, {"n0"});
  db.Close();
  EXPECT_EQ(open.GetInt(0), 7);
  open.NextRow();
  EXPECT_EQ(open.GetInt(0), 14);
  open.Finalize();
  db.Open((folder / "wrapper.gdb").string());
  EXPECT_EQ(rowsOf(db.ExecuteKeptQuery(byName, {"second"})), "2|second|2.5|x|");
}

TEST_F(WrapperTest, GetStringTellsANullFromEmptyValues) {
  CppSQLite3Query query = db.ExecuteQuery("SELECT NULL, '', x'', x'0041', 5, 2.5, 'a' || char(0) || 'b'");
  const std::vector<std::string> expected = {"none", "", "", std::string("\0A", 2), "5", "2.5", std::string("a\0b", 3)};
  for (int field = 0; field < query.FieldCount(); ++field)
    EXPECT_EQ(query.GetString(field, "none"), expected[static_cast<size_t>(field)]) << field;
}
