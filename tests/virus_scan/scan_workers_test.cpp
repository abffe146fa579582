// Scans with several workers list, cache and record exactly what a scan with one worker does, and
// a stop reaches every worker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/virus_scan/scan_fixture.h"
#include "tunedesk/virus/scan_session.h"

namespace virus_tests {
namespace {

const char* const kExtensions[] = {".exe", ".dll", ".txt", ".dat", ".zip"};

struct RunRecord {
  std::vector<std::string> rows;     // virus name, path and size, in listing order
  std::vector<std::string> cache;    // file_info, by idx
  std::vector<std::string> history;  // scan_history, by idx
  size_t scanned = 0, skipped = 0, unreadable = 0, notWhole = 0, detections = 0;
  bool stopped = false;
  bool historyWritten = false;
  bool operator==(const RunRecord&) const = default;
};

class ScanWorkersTest : public ScanTest {
 protected:
  // Folders of clean and infected files of many sizes (some of several MiB, so that workers
  // finish out of order), a FIFO and an empty file among them.
  void WriteTree() {
    for (int folder = 0; folder < 4; ++folder) {
      for (int n = 0; n < 45; ++n) {
        const std::string path = "C:\\tree\\f" + std::to_string(folder) + "\\sub" + std::to_string(n % 3) + "\\file" +
                                 std::to_string(n) + kExtensions[n % 5];
        std::string bytes(n % 11 == 4 ? (3u << 20) + n : static_cast<size_t>(n * 131 + folder),
                          static_cast<char>('a' + n % 26));
        if (n % 6 == 1) {
          bytes += Carrying(kBodyMarkerHex);
          infected.insert(path);
        }
        machine.WriteFile(path, bytes);
      }
    }
    machine.WriteFile("C:\\tree\\f1\\empty.txt", "");
    ASSERT_EQ(::mkfifo((machine.host("C:\\tree\\f2") / "pipe.exe").c_str(), 0600), 0);
  }

  void EmptyHistory() {
    machine.ChangeHistory("DELETE FROM file_info;");
    machine.ChangeHistory("DELETE FROM scan_history;");
  }

  RunRecord ScanWith(unsigned workers, unsigned options, RecordingScanObserver& sink,
                     const std::function<void(virus::CVirusScanSession&)>& meanwhile = {}) {
    virus::CVirusScanSession session(machine.installDir(), options, sink);
    session.SetScanWorkers(workers);
    if (meanwhile) meanwhile(session);
    EXPECT_TRUE(session.Start({"C:\\tree"}));
    session.WaitForWorkers();
    RunRecord record;
    for (const virus::VirusScanResult& row : session.Results().Rows())
      record.rows.push_back(row.virusName + "|" + row.Path() + "|" + std::to_string(row.size));
    record.cache = machine.HistoryRows("SELECT idx, path, version, size, lwrite_time FROM file_info ORDER BY idx;");
    record.history = machine.HistoryRows("SELECT idx, type, result FROM scan_history ORDER BY idx;");
    const virus::ScanSummary& summary = session.Summary();
    // The tree's files only: the running programs read first are every program started from the
    // test's own folder, so another test running beside this one changes that part of the count.
    record.scanned = summary.filesScanned - summary.programFilesScanned;
    record.skipped = summary.filesSkipped;
    record.unreadable = summary.filesUnreadable;
    record.notWhole = summary.filesNotWhole;
    record.detections = summary.detections;
    record.stopped = summary.stopped;
    record.historyWritten = summary.historyWritten;
    return record;
  }

  std::set<std::string> infected;
};

TEST_F(ScanWorkersTest, ManyWorkersListCacheAndRecordWhatOneWorkerDoes) {
  WriteTree();
  // Each worker count starts from an empty history: a first scan, then a scan that skips unchanged
  // files after some cache rows were made stale and others lost (updates and new inserts).
  auto twoScans = [&](unsigned workers) {
    EmptyHistory();
    std::vector<RunRecord> runs;
    runs.push_back(ScanWith(workers, 0, observer));
    machine.ChangeHistory("UPDATE file_info SET size = size + 1 WHERE idx % 5 = 0;");
    machine.ChangeHistory("DELETE FROM file_info WHERE idx % 7 = 0;");
    runs.push_back(ScanWith(workers, virus::kOptionSkipUnchanged, observer));
    return runs;
  };
  const std::vector<RunRecord> one = twoScans(1);
  for (unsigned workers : {2u, 4u, 7u}) {
    SCOPED_TRACE(workers);
    EXPECT_EQ(twoScans(workers), one);
  }

  // And what one worker does is right: every infected file listed once, in the walk's order (the
  // same in both runs), the FIFO counted, each clean file cached.
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].rows.size(), infected.size());
  std::set<std::string> listed;
  for (const std::string& row : one[0].rows)
    listed.insert(row.substr(row.find('|') + 1, row.rfind('|') - row.find('|') - 1));
  EXPECT_EQ(listed, infected);
  EXPECT_EQ(one[1].rows, one[0].rows);
  EXPECT_EQ(one[0].unreadable, 1u);
  EXPECT_EQ(one[0].scanned, 4u * 45 + 1);
  EXPECT_EQ(one[0].cache.size(), 4u * 45 + 1 - infected.size());
  EXPECT_GT(one[1].skipped, one[1].unreadable);
  EXPECT_LT(one[1].scanned, one[0].scanned);
  EXPECT_EQ(one[1].cache.size(), one[0].cache.size());
  EXPECT_EQ(one[1].history.size(), 2u);
}

// Asks the scan to stop from the walk when it reaches a file far into the tree, while files handed
// over before it are still out with the workers.
class StoppingSink : public RecordingScanObserver {
 public:
  void CurrentItem(const std::string& item) override {
    RecordingScanObserver::CurrentItem(item);
    if (item == stopAt && session && !asked.exchange(true)) session->StopOrTreat();
  }
  std::string stopAt;
  virus::CVirusScanSession* session = nullptr;
  std::atomic<bool> asked{false};
};

TEST_F(ScanWorkersTest, AStopReachesEveryWorkerAndNothingWrongIsRecorded) {
  WriteTree();
  StoppingSink sink;
  sink.stopAt = "file23.dat";  // in the first folder walked, with 3 MiB files out before it
  const RunRecord stopped = ScanWith(4, 0, sink, [&](virus::CVirusScanSession& session) { sink.session = &session; });
  sink.session = nullptr;
  ASSERT_TRUE(sink.asked);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_TRUE(stopped.historyWritten);
  EXPECT_EQ(stopped.history.size(), 1u);
  EXPECT_LT(stopped.scanned, 4u * 45 + 1);

  // Whatever was recorded is true: rows only of infected files, each once; cache rows only of clean
  // files, each once, and one for every clean file the summary counts as scanned.
  std::set<std::string> listed;
  for (const std::string& row : stopped.rows) {
    const std::string path = row.substr(row.find('|') + 1, row.rfind('|') - row.find('|') - 1);
    EXPECT_TRUE(infected.count(path)) << path;
    EXPECT_TRUE(listed.insert(path).second) << path;
  }
  std::set<std::string> cached;
  for (const std::string& row : stopped.cache) {
    const std::string path = row.substr(row.find('|') + 1, row.find('|', row.find('|') + 1) - row.find('|') - 1);
    EXPECT_FALSE(infected.count(path)) << path;
    EXPECT_TRUE(cached.insert(path).second) << path;
  }
  EXPECT_EQ(stopped.scanned, listed.size() + cached.size());
  EXPECT_EQ(stopped.detections, listed.size());

  // The next scan finds everything, skipping only what the stopped one cached.
  const RunRecord next = ScanWith(4, virus::kOptionSkipUnchanged, observer);
  EXPECT_EQ(next.rows.size(), infected.size());
  EXPECT_EQ(next.skipped - next.unreadable, cached.size());
  EXPECT_EQ(next.cache.size(), 4u * 45 + 1 - infected.size());
}

// The stamp's version is read from the file the scan reads: programs with a version resource are
// cached with their product version by one worker and by several, passed over by a scan that skips
// unchanged files, and scanned again and recorded anew when the cached version differs, whether
// the scan skips unchanged files or not.
TEST_F(ScanWorkersTest, ProgramsAreCachedWithTheirVersionAndComparedByIt) {
  const fs::path fixtures = PE_FIXTURES;
  const std::pair<const char*, const char*> programs[] = {{"C:\\tree\\viewer.exe", "translations.exe"},
                                                          {"C:\\tree\\sub\\viewer32.exe", "translations32.exe"},
                                                          {"C:\\tree\\plain.exe", "no_version.exe"}};
  for (const auto& [path, fixture] : programs) {
    std::ifstream in(fixtures / fixture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty()) << fixture;
    machine.WriteFile(path, bytes);
  }
  machine.WriteFile("C:\\tree\\notes.txt", "notes");
  const std::vector<std::string> versions = {"C:\\tree\\notes.txt|", "C:\\tree\\plain.exe|",
                                             "C:\\tree\\sub\\viewer32.exe|5.6.7.65535",
                                             "C:\\tree\\viewer.exe|5.6.7.65535"};
  const auto cachedVersions = [&] { return machine.HistoryRows("SELECT path, version FROM file_info ORDER BY path;"); };
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    EmptyHistory();
    EXPECT_EQ(ScanWith(workers, 0, observer).scanned, 4u);
    EXPECT_EQ(cachedVersions(), versions);

    const RunRecord skipping = ScanWith(workers, virus::kOptionSkipUnchanged, observer);
    EXPECT_EQ(skipping.scanned, 0u);
    EXPECT_EQ(skipping.skipped, 4u);

    machine.ChangeHistory("UPDATE file_info SET version = '1.0.0.0' WHERE path LIKE '%\\viewer.exe';");
    EXPECT_EQ(ScanWith(workers, virus::kOptionSkipUnchanged, observer).scanned, 1u);
    EXPECT_EQ(cachedVersions(), versions);

    machine.ChangeHistory("UPDATE file_info SET version = '1.0.0.0' WHERE path LIKE '%viewer32.exe';");
    EXPECT_EQ(ScanWith(workers, 0, observer).scanned, 4u);
    EXPECT_EQ(cachedVersions(), versions);
    EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM file_info;"), std::vector<std::string>{"4"});
  }
}

// A cache row that cannot be written ends the run as an error with several workers too: the walk
// ends at the next file taken up, what was out with the workers is dropped, nothing is cached.
TEST_F(ScanWorkersTest, ACacheWriteFailureEndsTheRunWithSeveralWorkers) {
  machine.ChangeHistory(
      "DROP TABLE file_info;"
      "CREATE TABLE cache_rows (idx INTEGER, path TEXT, version TEXT, size INTEGER, lwrite_time TEXT);"
      "CREATE VIEW file_info AS SELECT * FROM cache_rows;");
  constexpr int kFiles = 200;
  for (int n = 0; n < kFiles; ++n) machine.WriteFile("C:\\data\\clean" + std::to_string(n) + ".txt", "clean");

  workers = 4;
  const Finished scan = Scan(0, {"C:\\data"});
  EXPECT_EQ(scan.summary.result, 1);
  EXPECT_FALSE(scan.summary.error.empty());
  EXPECT_LT(observer.filesShown.size(), static_cast<size_t>(kFiles));
  EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM cache_rows;"), std::vector<std::string>{"0"});
  EXPECT_EQ(machine.HistoryRows("SELECT result FROM scan_history;"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace virus_tests
