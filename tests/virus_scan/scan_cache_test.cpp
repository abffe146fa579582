// The scan cache as the machine changes: rows of files that are gone leave it when a scan passes
// their folder, infected files lose their rows, and new rows take their idx from the largest in
// the table whether or not idx is the table's key.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/virus_scan/scan_fixture.h"

namespace virus_tests {
namespace {

class ScanCacheTest : public ScanTest {
 protected:
  std::vector<std::string> CachedPaths() const {
    std::vector<std::string> paths = machine.HistoryRows("SELECT path FROM file_info;");
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  void Rename(const std::string& from, const std::string& to) const {
    fs::rename(machine.host(from), machine.host(to));
  }
};

TEST_F(ScanCacheTest, TheScanCacheAfterRenamesKeepsOnlyRowsOfFilesThatExist) {
  for (const char* path : {"C:\\data\\a.txt", "C:\\data\\b.txt", "C:\\data\\sub\\c.txt", "C:\\data\\sub\\deep\\d.txt",
                           "C:\\data\\old folder\\e.txt", "C:\\other\\g.txt"})
    machine.WriteFile(path, "clean");
  Scan(0, {"C:\\data", "C:\\other"});
  ASSERT_EQ(CachedPaths().size(), 6u);

  // Files renamed and deleted, a folder renamed and one deleted, a folder the next scan does not
  // walk.
  Rename("C:\\data\\a.txt", "C:\\data\\a2.txt");
  fs::remove(machine.host("C:\\data\\b.txt"));
  Rename("C:\\data\\old folder", "C:\\data\\new folder");
  fs::remove_all(machine.host("C:\\data\\sub\\deep"));
  fs::remove(machine.host("C:\\other\\g.txt"));
  Scan(0, {"C:\\data"});

  const std::vector<std::string> existing = {
      "C:\\data\\a2.txt", "C:\\data\\new folder\\e.txt", "C:\\data\\sub\\c.txt",
      "C:\\other\\g.txt",  // its folder was not passed: kept
  };
  EXPECT_EQ(CachedPaths(), existing);

  // Renamed back and forth over several scans, the cache never grows past what exists.
  for (int round = 0; round < 3; ++round) {
    Rename("C:\\data\\sub\\c.txt", "C:\\data\\sub\\c" + std::to_string(round) + ".txt");
    Rename("C:\\data\\a2.txt", "C:\\data\\a3.txt");
    Scan(0, {"C:\\data"});
    Rename("C:\\data\\sub\\c" + std::to_string(round) + ".txt", "C:\\data\\sub\\c.txt");
    Rename("C:\\data\\a3.txt", "C:\\data\\a2.txt");
    Scan(0, {"C:\\data"});
  }
  EXPECT_EQ(CachedPaths(), existing);
}

// A folder found empty loses every row under it, its own and its sub-folders', and no row of a
// path alike (the folder itself, a longer name, the next name in byte order, another case): the
// same whether the scan met a file before the folder, after it, or never (then the cache's rows are
// never placed, and the table finds those under the folder), and whatever the column's collation.
TEST_F(ScanCacheTest, AnEmptyFolderLosesEveryRowUnderItAndNoOther) {
  fs::create_directories(machine.host("C:\\data\\empty"));
  machine.WriteFile("C:\\other\\o.txt", "clean");
  const std::vector<std::string> gone = {"C:\\data\\empty\\a.txt", "C:\\data\\empty\\sub\\b.txt", "C:\\data\\empty\\",
                                         "C:\\data\\empty\\\xED\x95\x9C \"q\" 'x'.txt"};
  const std::vector<std::string> kept = {"C:\\DATA\\EMPTY\\e.txt",
                                         "C:\\data\\empty",
                                         "C:\\data\\empty2\\c.txt",
                                         "C:\\data\\empty]\\d.txt",
                                         "C:\\data\\empty]",
                                         "C:\\data\\emptz\\f.txt",
                                         "C:\\data\\empty\xED\x95\x9C\\g.txt"};
  const std::string fileInfo =
      "CREATE TABLE file_info (idx INTEGER PRIMARY KEY, path TEXT%s, version TEXT, "
      "size INTEGER, lwrite_time TEXT);";
  const auto withCollation = [&](const std::string& collation) {
    std::string sql = fileInfo;
    return sql.replace(sql.find("%s"), 2, collation);
  };
  // The history made again in the database's other encoding.
  const auto inUtf16 = [&] {
    fs::remove(machine.host(machine.historyPath()));
    fs::remove(machine.host(machine.historyPath() + ".changes"));
    machine.ChangeHistory(
        "PRAGMA encoding = 'UTF-16le';"
        "CREATE TABLE scan_history (idx INTEGER PRIMARY KEY, time TEXT, type INTEGER, result INTEGER);"
        "CREATE TABLE deleted_file (idx INTEGER PRIMARY KEY, history_idx INTEGER, virus_name TEXT, old_path TEXT,"
        " cur_path TEXT);" +
        withCollation(""));
  };
  const std::vector<std::pair<const char*, std::function<void()>>> tables = {
      {"text", [&] { machine.ChangeHistory("DROP TABLE file_info;" + withCollation("")); }},
      {"text in any case", [&] { machine.ChangeHistory("DROP TABLE file_info;" + withCollation(" COLLATE NOCASE")); }},
      {"UTF-16", inUtf16},
  };
  for (const auto& [table, makeTable] : tables) {
    for (const std::vector<std::string>& targets : {std::vector<std::string>{"C:\\data\\empty"},
                                                    {"C:\\data\\empty", "C:\\other"},
                                                    {"C:\\other", "C:\\data\\empty"}}) {
      SCOPED_TRACE(std::string(table) + ", " + targets.front() + " of " + std::to_string(targets.size()));
      makeTable();
      int idx = 0;
      for (const std::vector<std::string>* rows : {&gone, &kept})
        for (const std::string& path : *rows)
          machine.ChangeHistory("INSERT INTO file_info VALUES (?, ?, '', 1, '2024-6-1 1:2:3');", {++idx, path});
      ASSERT_TRUE(Scan(0, targets).started);
      std::vector<std::string> expected = kept;
      if (targets.size() > 1) expected.push_back("C:\\other\\o.txt");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(CachedPaths(), expected);
    }
  }
}

// A file cached clean and later found infected loses its row: the row would otherwise stay when the
// treatment moves the file away, and match it again when it is restored.
TEST_F(ScanCacheTest, AFileFoundInfectedLosesItsRow) {
  machine.WriteFile("C:\\data\\tool.exe", "clean for now");
  machine.WriteFile("C:\\data\\other.exe", "clean");
  Scan(0, {"C:\\data"});
  ASSERT_EQ(CachedPaths(), (std::vector<std::string>{"C:\\data\\other.exe", "C:\\data\\tool.exe"}));

  Infected("C:\\data\\tool.exe");
  fs::create_hard_link(machine.host("C:\\data\\tool.exe"), machine.host("C:\\data\\twin.exe"));
  const Finished scan = Scan(0, {"C:\\data"});
  EXPECT_EQ(scan.paths, (std::set<std::string>{"C:\\data\\tool.exe", "C:\\data\\twin.exe"}));
  EXPECT_EQ(CachedPaths(), std::vector<std::string>{"C:\\data\\other.exe"});
}

// A file is known by the rows of its exact path alone, among names alike (one that goes on, one in
// another case, a folder of the file's name with more after it), and of several rows of its path
// the last in the table decides, as it always did.
TEST_F(ScanCacheTest, AFileIsKnownByTheLastRowOfItsExactPath) {
  machine.WriteFile("C:\\data\\a.txt", "a");
  machine.WriteFile("C:\\data\\a.txt]", "b");
  machine.WriteFile("C:\\data\\a.txt.d\\a.txt", "c");
  Scan(0, {"C:\\data"});
  ASSERT_EQ(CachedPaths().size(), 3u);
  const auto skipped = [&] { return Scan(virus::kOptionSkipUnchanged, {"C:\\data"}).summary.filesSkipped; };
  EXPECT_EQ(skipped(), 3u);

  machine.ChangeHistory(
      "INSERT INTO file_info VALUES (0, 'C:\\data\\a.txt', '', 99, '2001-1-1 1:1:1');"
      "INSERT INTO file_info VALUES (-1, 'C:\\DATA\\A.TXT', '', 1, '2001-1-1 1:1:1');");
  EXPECT_EQ(skipped(), 3u) << "an earlier row of the path does not decide";

  machine.ChangeHistory("INSERT INTO file_info VALUES (100, 'C:\\data\\a.txt', '', 99, '2001-1-1 1:1:1');");
  EXPECT_EQ(skipped(), 2u) << "the last row of the path decides";
  EXPECT_EQ(machine.HistoryRows("SELECT size FROM file_info WHERE idx = 100;"), std::vector<std::string>{"1"});
  EXPECT_EQ(skipped(), 3u);
  EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM file_info WHERE path = 'C:\\DATA\\A.TXT';"),
            std::vector<std::string>{"1"});
}

// New rows take one more than the largest idx of the table, in the walk's order, whether idx is the
// table's key (as installed) or a plain column (as some machines have it).
TEST_F(ScanCacheTest, NewRowsFollowTheLargestIdxWithAndWithoutAKey) {
  for (const char* key : {" PRIMARY KEY", ""}) {
    SCOPED_TRACE(key);
    fs::remove_all(machine.host("C:\\data"));
    machine.WriteFile("C:\\data\\a.txt", "a");
    machine.WriteFile("C:\\data\\b.txt", "bb");
    machine.WriteFile("C:\\data\\sub\\c.txt", "ccc");
    machine.ChangeHistory(std::string("DROP TABLE file_info; CREATE TABLE file_info (idx INTEGER") + key +
                          ", path TEXT, version TEXT, size INTEGER, lwrite_time TEXT);"
                          "INSERT INTO file_info VALUES (7, 'C:\\elsewhere\\x.txt', '', 1, '2024-6-1 1:2:3');"
                          "INSERT INTO file_info VALUES (3, 'C:\\elsewhere\\y.txt', '', 1, '2024-6-1 1:2:3');");
    Scan(0, {"C:\\data"});
    EXPECT_EQ(machine.HistoryRows("SELECT idx, path, size FROM file_info ORDER BY idx;"),
              (std::vector<std::string>{"3|C:\\elsewhere\\y.txt|1", "7|C:\\elsewhere\\x.txt|1", "8|C:\\data\\a.txt|1",
                                        "9|C:\\data\\b.txt|2", "10|C:\\data\\sub\\c.txt|3"}));
    // A new file of a later scan follows on, also after rows were changed.
    machine.WriteFile("C:\\data\\b.txt", "changed");
    machine.WriteFile("C:\\data\\sub\\d.txt", "dddd");
    Scan(0, {"C:\\data"});
    EXPECT_EQ(
        machine.HistoryRows("SELECT idx, path, size FROM file_info WHERE idx >= 9 ORDER BY idx;"),
        (std::vector<std::string>{"9|C:\\data\\b.txt|7", "10|C:\\data\\sub\\c.txt|3", "11|C:\\data\\sub\\d.txt|4"}));
  }
}

}  // namespace
}  // namespace virus_tests
