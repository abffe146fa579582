// The scan run over folders: the type filter, the folders never entered, drive mode, the scan
// cache, the history row.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "common/protected_db/protected_db.h"
#include "tests/virus_scan/scan_fixture.h"
#include "tunedesk/virus/file_cache.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/scan_run.h"
#include "tunedesk/virus/virus_engine.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus_tests {
namespace {

TEST(ScanRules, TheTypeFilterLooksForMarkersAnywhere) {
  struct Case {
    const char* name;
    const char* path;
    bool scanned;
  } cases[] = {
      {"readme.txt", "C:\\data\\readme.txt", false},
      {"setup.exe", "C:\\data\\setup.exe", true},
      {"a.zip", "C:\\data\\a.zip", true},
      {"A.ZIP", "C:\\data\\A.ZIP", true},
      {"notes.com.txt", "C:\\data\\notes.com.txt", true},
      {"data.txt", "C:\\data\\tools.bin\\data.txt", true},
      {"data.txt", "C:\\data\\plain\\data.txt", false},
      // Archive markers count in the name only; a folder named like an archive lets nothing through.
      {"data.txt", "C:\\data\\old.zip\\data.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(virus::PassesTypeFilter(c.name, c.path), c.scanned) << c.path;
}

TEST(ScanRules, FoldersOfTheWindowsFolderAndInstallDirAreNotEntered) {
  const virus::WalkRules rules("C:\\WINDOWS", "C:\\Program Files\\Teskarun");
  struct Case {
    const char* folder;
    bool windowsExcluded;
    bool inInstallDir;
  } cases[] = {
      {"C:\\WINDOWS\\WinSxS", true, false},
      {"C:\\WINDOWS\\$hf_mig$", true, false},
      {"C:\\Windows\\SoftwareDistribution", true, false},
      {"c:\\windows\\$NtServicePackUninstall$", true, false},
      {"C:\\WINDOWS\\ServicePackFiles\\i386", true, false},
      {"C:\\WINDOWS\\System32", false, false},
      {"C:\\data\\WinSxS", false, false},
      {"C:\\Program Files\\Teskarun", false, true},
      {"c:\\program files\\teskarun\\file_backup", false, true},
      {"C:/Program Files/Teskarun/db", false, true},
      {"C:\\Program Files\\Teskarun2", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules.IsExcludedWindowsFolder(c.folder), c.windowsExcluded) << c.folder;
    EXPECT_EQ(rules.IsInInstallDir(c.folder), c.inInstallDir) << c.folder;
  }
}

TEST(FileCacheStamps, TimeTextHasNoPadding) {
  virus::FileStamp stamp;
  stamp.year = 2024, stamp.month = 3, stamp.day = 7, stamp.hour = 4, stamp.minute = 5, stamp.second = 0;
  EXPECT_EQ(virus::StampTimeText(stamp), "2024-3-7 4:5:0");
  virus::FileStamp parsed;
  ASSERT_TRUE(virus::ParseStampTime("2024-3-7 4:5:0", &parsed));
  EXPECT_EQ(virus::StampTimeText(parsed), "2024-3-7 4:5:0");
  EXPECT_FALSE(virus::ParseStampTime("yesterday", &parsed));
}

TEST_F(ScanTest, TheTypeFilterChoosesWhatIsScanned) {
  for (const char* path : {"C:\\data\\readme.txt", "C:\\data\\setup.exe", "C:\\data\\a.zip", "C:\\data\\notes.com.txt",
                           "C:\\data\\tools.bin\\data.txt", "C:\\data\\plain\\data.txt"})
    Infected(path);

  const Finished filtered = Scan(virus::kOptionTypeFilter, {"C:\\data"});
  ASSERT_TRUE(filtered.started);
  EXPECT_EQ(filtered.paths, (std::set<std::string>{"C:\\data\\setup.exe", "C:\\data\\a.zip", "C:\\data\\notes.com.txt",
                                                   "C:\\data\\tools.bin\\data.txt"}));
  const Finished everything = Scan(0, {"C:\\data"});
  EXPECT_EQ(everything.paths.size(), 6u);
}

TEST_F(ScanTest, ADetectionFillsTheColumnsOfItsRow) {
  machine.WriteFile("C:\\data\\big.exe", std::string(5000, 'x') + Carrying(kBodyMarkerHex));
  const Finished scan = Scan(0, {"C:\\data\\"});
  ASSERT_EQ(scan.rows.size(), 1u);
  const virus::VirusScanResult& row = scan.rows[0];
  EXPECT_TRUE(row.checked);
  EXPECT_EQ(row.virusName, "Win32.Teskar.Body");
  EXPECT_EQ(row.fileName, "big.exe");
  EXPECT_EQ(row.folder, "C:\\data");
  EXPECT_EQ(row.SizeText(), "4 KB");
  EXPECT_EQ(row.treatment, virus::TreatmentState::None);
  EXPECT_EQ(observer.added.size(), 1u);
  // Loading, processes, folders; then the end of the scan is announced and the labels emptied.
  EXPECT_EQ(observer.phaseTexts,
            (std::vector<int>{virus::IDS_VIRUS_LOADING_DATABASE, virus::IDS_VIRUS_SCANNING_PROCESSES,
                              virus::IDS_VIRUS_SCANNING_FOLDERS}));
  EXPECT_EQ(observer.messages, std::vector<int>{virus::IDS_VIRUS_SCAN_DONE});
  EXPECT_EQ(observer.labels[virus::IDC_VIRUS_PHASE], "");
  EXPECT_EQ(observer.labels[virus::IDC_VIRUS_FILE], "");
  EXPECT_GE(observer.posted[virus::WM_VIRUS_REPAINT], 1);
}

TEST_F(ScanTest, FoldersOfTheWindowsFolderThatHoldBackupsAreNotEntered) {
  const std::string windows = "C:\\windows";
  for (const char* folder : {"WinSxS", "$hf_mig$", "SoftwareDistribution", "ServicePackFiles"})
    Infected(windows + "\\" + folder + "\\x.exe");
  const std::string kept = Infected(windows + "\\system32\\x.exe");

  const Finished scan = Scan(0, {windows});
  EXPECT_EQ(scan.paths, std::set<std::string>{kept});
}

TEST_F(ScanTest, InstallDirIsNeverEntered) {
  Infected(machine.installDir() + "\\direct.exe");
  Infected(machine.installDir() + "\\file_backup\\kept.exe");
  const std::string sibling = Infected("C:\\Program Files\\Teskarun2\\other.exe");

  EXPECT_EQ(Scan(0, {"C:\\Program Files"}).paths, std::set<std::string>{sibling});
  // Chosen itself, its files are passed over all the same.
  EXPECT_TRUE(Scan(0, {machine.installDir()}).paths.empty());
}

TEST_F(ScanTest, LinksLeavingTheDriveAreNeverEntered) {
  testsupport::ScratchFolder outside;
  testsupport::writeFile(outside / "far.exe", Carrying(kBodyMarkerHex));
  const std::string near = Infected("C:\\data\\near.exe");
  fs::create_directory_symlink(outside.path(), machine.host("C:\\data\\elsewhere"));

  EXPECT_EQ(Scan(0, {"C:\\data"}).paths, std::set<std::string>{near});
}

// Links inside the drive that lead back up do not make the walk endless, and every file, however
// many ways lead to it, is scanned once and listed under the name that holds its bytes.
TEST_F(ScanTest, LinksBackUpEndTheWalkAndEachFileIsScannedOnce) {
  const std::string top = Infected("C:\\tree\\top.exe");
  const std::string deep = Infected("C:\\tree\\sub\\deep.exe");
  machine.WriteFile("C:\\tree\\sub\\clean.txt", "clean bytes");
  fs::create_directory_symlink("..", machine.host("C:\\tree\\sub\\up"));
  fs::create_directories(machine.host("C:\\tree\\sub\\deeper"));
  fs::create_directory_symlink("../..", machine.host("C:\\tree\\sub\\deeper\\twice up"));
  fs::create_symlink("sub/deep.exe", machine.host("C:\\tree\\to deep.exe"));
  fs::create_symlink("loop b", machine.host("C:\\tree\\loop a"));
  fs::create_symlink("loop a", machine.host("C:\\tree\\loop b"));
  // A hard link is another name holding the same bytes: listed, as its name must be treated too,
  // but not scanned again.
  fs::create_hard_link(machine.host(top), machine.host("C:\\tree\\sub\\hard.exe"));

  struct Case {
    const char* what;
    std::vector<std::string> targets;
  } cases[] = {
      {"the folder", {"C:\\tree"}},
      {"the folder reached through its links", {"C:\\tree\\sub\\deeper\\twice up\\sub\\up"}},
      {"a folder and one inside it", {"C:\\tree\\sub", "C:\\tree"}},
  };
  // With one worker, and with several (the second name of a file waits for its first name's verdict).
  for (const unsigned count : {1u, 3u})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(count) + " workers");
      workers = count;
      const Finished scan = Scan(0, c.targets);
      EXPECT_EQ(scan.summary.result, 2) << c.what;
      std::vector<std::string> listed;
      for (const virus::VirusScanResult& row : scan.rows) listed.push_back(row.Path());
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(listed, (std::vector<std::string>{deep, "C:\\tree\\sub\\hard.exe", top})) << c.what;
      // top.exe, deep.exe, clean.txt; the running programs read first are counted apart (another
      // test's program started from the test's folder meanwhile is one of them).
      EXPECT_EQ(scan.summary.filesScanned - scan.summary.programFilesScanned, 3u) << c.what;
      // The links that reach nothing (the loop) are counted as files that could not be opened.
      EXPECT_EQ(scan.summary.filesUnreadable, 2u) << c.what;
    }
}

// A walk holds each folder it lists open while its files are scanned, up to a number of folders:
// a tree deeper than that is walked whole, its deepest files taken by their whole paths, also in a
// process allowed fewer descriptors than the tree has levels.
TEST_F(ScanTest, ATreeDeeperThanTheFoldersHeldOpenIsWalkedWhole) {
  constexpr int kDepth = 300;
  rlimit allowed{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &allowed), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{allowed};
  rlimit fewer = allowed;
  fewer.rlim_cur = std::min<rlim_t>(allowed.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &fewer), 0);
  std::string folder = "C:\\deep";
  std::set<std::string> infected;
  for (int level = 1; level <= kDepth; ++level) {
    folder += "\\d";
    if (level % 50 == 0) infected.insert(Infected(folder + "\\at " + std::to_string(level) + ".exe"));
  }
  machine.WriteFile(folder + "\\clean.txt", "clean bytes");
  for (const unsigned count : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(count) + " workers");
    workers = count;
    const Finished scan = Scan(0, {"C:\\deep"});
    EXPECT_EQ(scan.summary.result, 2);
    EXPECT_EQ(scan.paths, infected);
    EXPECT_EQ(scan.summary.filesScanned - scan.summary.programFilesScanned, infected.size() + 1);
  }
}

TEST_F(ScanTest, DriveModeScansTheFilesInTheDriveRootsOnly) {
  const std::string root = Infected("C:\\root.exe");
  Infected("C:\\data\\deep.exe");

  const Finished scan = Scan(virus::kOptionDriveMode | virus::kOptionTypeFilter, {"C:\\data"});
  EXPECT_EQ(scan.paths, std::set<std::string>{root});
}

TEST_F(ScanTest, ASingleFileMayBeChosen) {
  const std::string chosen = Infected("C:\\data\\chosen.exe");
  Infected("C:\\data\\other.exe");
  EXPECT_EQ(Scan(0, {chosen}).paths, std::set<std::string>{chosen});
}

// Clean files are cached with their size, version and time; infected ones never.
TEST_F(ScanTest, CleanFilesAreCachedAndInfectedOnesNot) {
  machine.WriteFile("C:\\data\\clean.exe", "clean bytes");
  Infected("C:\\data\\bad.exe");

  Scan(0, {"C:\\data"});
  const auto rows = machine.HistoryRows("SELECT idx, path, version, size FROM file_info;");
  EXPECT_EQ(rows, std::vector<std::string>{"1|C:\\data\\clean.exe||11"});
  const auto time = machine.HistoryRows("SELECT lwrite_time FROM file_info;");
  const auto written = fs::last_write_time(machine.host("C:\\data\\clean.exe"));
  const auto utc = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
  const auto day = std::chrono::floor<std::chrono::days>(utc);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{utc - day};
  EXPECT_EQ(time[0], std::to_string(int(date.year())) + "-" + std::to_string(unsigned(date.month())) + "-" +
                         std::to_string(unsigned(date.day())) + " " + std::to_string(clock.hours().count()) + ":" +
                         std::to_string(clock.minutes().count()) + ":" + std::to_string(clock.seconds().count()));

  // A second scan finds the path known: no second row.
  Scan(0, {"C:\\data"});
  EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM file_info;"), std::vector<std::string>{"1"});
}

// Files larger than the record's 10 MiB file-size limit are read whole: the signature past the
// first 10 MiB is found and such a file is never cached clean. A file larger than the engine reads
// whole is passed over, counted as skipped and never cached.
TEST_F(ScanTest, LargeFilesAreScannedWholeAndLargerOnesSkippedUncached) {
  const std::string infected = "C:\\data\\big-bad.bin";
  machine.WriteFile(infected, std::string(11u << 20, 'p') + Carrying(kBodyMarkerHex));
  const std::string clean = "C:\\data\\big-clean.bin";
  machine.WriteFile(clean, std::string((11u << 20) + 5, 'q'));
  // A sparse file: its bytes are never read.
  const std::string huge = "C:\\data\\huge.bin";
  machine.WriteFile(huge, Carrying(kBodyMarkerHex));
  fs::resize_file(machine.host(huge), virus::kWholeFileScanLimit + 1);

  const Finished scan = Scan(0, {"C:\\data"});
  EXPECT_EQ(scan.paths, std::set<std::string>{infected});
  EXPECT_EQ(scan.summary.filesSkipped, 1u);
  EXPECT_EQ(scan.summary.filesNotWhole, 1u);
  EXPECT_EQ(machine.HistoryRows("SELECT path FROM file_info;"), std::vector<std::string>{clean});

  // Asked to skip unchanged files, the next scan still scans both.
  const Finished again = Scan(virus::kOptionSkipUnchanged, {"C:\\data"});
  EXPECT_EQ(again.paths, std::set<std::string>{infected});
  EXPECT_EQ(again.summary.filesSkipped, 2u);
  EXPECT_EQ(again.summary.filesNotWhole, 1u);
}

// A FIFO, a socket and an unreadable file beside an infected one: none holds the scan, each is
// counted as skipped, the infected file is found and the scan is recorded as completed.
TEST_F(ScanTest, FilesThatAreNotRegularOrNotReadableAreSkippedAndCounted) {
  const std::string infected = Infected("C:\\data\\bad.exe");
  const fs::path folder = machine.host("C:\\data");
  ASSERT_EQ(::mkfifo((folder / "pipe.exe").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (folder / "socket.exe").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  machine.WriteFile("C:\\data\\locked.exe", Carrying(kBodyMarkerHex));
  fs::permissions(machine.host("C:\\data\\locked.exe"), fs::perms::none);
  // Whoever may read every file (the superuser) reads the locked one too.
  const bool lockedReadable = ::access(machine.host("C:\\data\\locked.exe").c_str(), R_OK) == 0;

  const Finished scan = Scan(0, {"C:\\data"});
  ::close(listener);
  fs::permissions(machine.host("C:\\data\\locked.exe"), fs::perms::owner_all);
  EXPECT_EQ(scan.summary.result, 2);
  EXPECT_TRUE(scan.summary.historyWritten);
  EXPECT_TRUE(scan.paths.count(infected));
  EXPECT_EQ(scan.summary.filesUnreadable, lockedReadable ? 2u : 3u);
  EXPECT_EQ(scan.summary.filesSkipped, scan.summary.filesUnreadable);
  EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM file_info;"), std::vector<std::string>{"0"});
}

// Replaces a file's bytes by infected ones of the same size and keeps its last-write time: only
// the cache can tell that the file is unchanged.
class CacheSkipTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    const std::string infected = Carrying(kBodyMarkerHex);
    machine.WriteFile(path, std::string(infected.size(), 'c'));
    ASSERT_TRUE(Scan(0, {"C:\\data"}).paths.empty());
    const auto time = fs::last_write_time(machine.host(path));
    testsupport::writeFile(machine.host(path), infected);
    fs::last_write_time(machine.host(path), time);
  }
  const std::string path = "C:\\data\\swapped.exe";
};

TEST_F(CacheSkipTest, AnUnchangedFileIsSkippedOnlyWhenAsked) {
  const Finished skipping = Scan(virus::kOptionSkipUnchanged, {"C:\\data"});
  EXPECT_TRUE(skipping.paths.empty());
  EXPECT_EQ(skipping.summary.filesSkipped, 1u);
  EXPECT_EQ(Scan(0, {"C:\\data"}).paths, std::set<std::string>{path});
}

TEST_F(CacheSkipTest, ADifferentTimeSizeOrVersionIsScanned) {
  struct Case {
    const char* name;
    const char* change;  // of the cache row
  } cases[] = {
      {"time", "UPDATE file_info SET lwrite_time = '2001-1-1 0:0:0';"},
      {"size", "UPDATE file_info SET size = size + 1;"},
      {"version", "UPDATE file_info SET version = '1.0.0.1';"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.ChangeHistory(c.change);
    EXPECT_EQ(Scan(virus::kOptionSkipUnchanged, {"C:\\data"}).paths, std::set<std::string>{path});
  }
}

TEST_F(CacheSkipTest, AChangedFileIsRecordedAgainWhenFoundClean) {
  machine.WriteFile(path, "now clean and longer than before");
  Scan(virus::kOptionSkipUnchanged, {"C:\\data"});
  EXPECT_EQ(machine.HistoryRows("SELECT idx, size FROM file_info;"), std::vector<std::string>{"1|32"});
}

TEST_F(ScanTest, EachScanAppendsAHistoryRow) {
  Scan(0, {"C:\\data"});
  Scan(virus::kOptionTreeMode, {"C:\\data"});
  const auto rows = machine.HistoryRows("SELECT idx, type, result FROM scan_history ORDER BY idx;");
  EXPECT_EQ(rows, (std::vector<std::string>{"1|2|2", "2|1|2"}));
  const auto time = machine.HistoryRows("SELECT time FROM scan_history WHERE idx = 2;");
  ASSERT_EQ(time.size(), 1u);
  EXPECT_EQ(time[0].size(), std::string("2024-01-01 00:00:00").size()) << time[0];
}

// Asks for a stop as soon as the walk shows its first file.
class StoppingObserver : public RecordingScanObserver {
 public:
  void CurrentItem(const std::string& item) override {
    RecordingScanObserver::CurrentItem(item);
    if (item == "a0.exe" && session) session->StopOrTreat();
  }
  virus::CVirusScanSession* session = nullptr;
};

TEST_F(ScanTest, AStoppedScanStillWritesItsHistoryRow) {
  for (int i = 0; i < 20; ++i) Infected("C:\\data\\a" + std::to_string(i) + ".exe");
  StoppingObserver stopping;
  {
    virus::CVirusScanSession session(machine.installDir(), 0, stopping);
    stopping.session = &session;
    ASSERT_TRUE(session.Start({"C:\\data"}));
    session.WaitForWorkers();
    stopping.session = nullptr;
    EXPECT_TRUE(session.Summary().stopped);
    EXPECT_LE(session.Results().Count(), 1u);
    EXPECT_EQ(session.State(), virus::kScanIdle);
  }  // the history database is written back when the window closes
  EXPECT_EQ(machine.HistoryRows("SELECT result FROM scan_history;"), std::vector<std::string>{"2"});
}

// A stop asked for before the scan begins (the window's Cancel right after the start) is kept by
// the run: it scans nothing and records a stopped scan. (The session's idle state after such a stop
// is shown by the stop tests of scan_stop_test.cpp.)
TEST_F(ScanTest, AStopAskedBeforeTheRunBeginsIsKept) {
  Infected("C:\\data\\a.exe");
  virus::VirusEngineLimits limits{};
  const virus::VirusEngine engine = virus::LoadVirusEngine(machine.installDir(), limits);
  common::CProtectedDB history(virus::VirusHistoryPath(machine.installDir()), false);
  virus::FileCache cache;
  cache.Load(history.Database());
  virus::VirusResultList results;
  std::stop_source stop;
  stop.request_stop();
  virus::CVirusScanRun run({engine, cache, history.Database(), results, observer, machine.installDir(), 0});
  EXPECT_TRUE(run.Run({"C:\\data"}, stop.get_token()).stopped);
  EXPECT_EQ(results.Count(), 0u);
}

// Without signatures every file would be called clean: missing or damaged signature databases
// stop the scan before it begins, with a message, and nothing is cached or recorded.
TEST_F(ScanTest, WithoutSignaturesNothingIsScannedCachedOrRecorded) {
  const std::string database = virus::AvDatabasePath(machine.installDir(), 1);
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"missing", [&] { platform::deleteFile(database); }},
      {"damaged", [&] { testsupport::writeFile(machine.host(database), "not a signature database"); }},
  };
  machine.WriteFile("C:\\data\\clean.txt", "clean");
  Infected("C:\\data\\bad.exe");
  for (const auto& [what, breakSignatures] : cases) {
    breakSignatures();
    observer.messages.clear();
    const Finished scan = Scan(0, {"C:\\data"});
    EXPECT_FALSE(scan.started) << what;
    EXPECT_NE(scan.summary.error.find("no signatures"), std::string::npos) << what << ": " << scan.summary.error;
    EXPECT_EQ(observer.messages, std::vector<int>{virus::IDS_VIRUS_NO_SIGNATURES}) << what;
    EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM file_info;"), std::vector<std::string>{"0"}) << what;
    EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM scan_history;"), std::vector<std::string>{"0"}) << what;
  }
}

// A history database that cannot be written back: the scan says so and the rows are kept for the
// next opening, which writes them.
TEST_F(ScanTest, AHistoryThatCannotBeWrittenBackIsReported) {
  machine.WriteFile("C:\\data\\clean.txt", "clean");
  const fs::path history = machine.host(machine.historyPath());
  fs::permissions(history, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const Finished scan = Scan(0, {"C:\\data"});
  fs::permissions(history, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_FALSE(scan.summary.historyWritten);
  EXPECT_NE(scan.summary.error.find("not written back"), std::string::npos) << scan.summary.error;
  EXPECT_NE(std::find(observer.messages.begin(), observer.messages.end(), virus::IDS_VIRUS_ERROR),
            observer.messages.end());

  // The next scan takes the kept rows up and writes everything.
  const Finished next = Scan(0, {"C:\\data"});
  EXPECT_TRUE(next.summary.historyWritten) << next.summary.error;
  EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM scan_history;"), std::vector<std::string>{"2"});
  EXPECT_EQ(machine.HistoryRows("SELECT path FROM file_info;"), std::vector<std::string>{"C:\\data\\clean.txt"});
}

TEST_F(ScanTest, WithoutAHistoryDatabaseNoScanStartsAndNoFileIsMade) {
  platform::deleteFile(machine.historyPath());
  virus::CVirusScanSession session(machine.installDir(), 0, observer);
  ASSERT_TRUE(session.Start({"C:\\data"}));
  session.WaitForWorkers();
  EXPECT_FALSE(session.Summary().started);
  EXPECT_FALSE(session.StartError().empty());
  EXPECT_EQ(session.State(), virus::kScanIdle);
  EXPECT_FALSE(platform::fileExists(machine.historyPath()));
}

// A cache that can be read but not written: the walk ends at the first clean file, and the run is
// recorded as ended by an error.
TEST_F(ScanTest, ACacheWriteFailureEndsTheWalkAsAnError) {
  machine.ChangeHistory(
      "DROP TABLE file_info;"
      "CREATE TABLE cache_rows (idx INTEGER, path TEXT, version TEXT, size INTEGER, lwrite_time TEXT);"
      "CREATE VIEW file_info AS SELECT * FROM cache_rows;");
  machine.WriteFile("C:\\data\\a.txt", "clean");
  machine.WriteFile("C:\\data\\b.txt", "clean");

  // With one worker the walk ends at the failing file (several workers: ScanWorkersTest).
  workers = 1;
  const Finished scan = Scan(0, {"C:\\data"});
  EXPECT_EQ(scan.summary.result, 1);
  EXPECT_EQ(std::count(observer.filesShown.begin(), observer.filesShown.end(), "a.txt"), 1);
  EXPECT_EQ(std::count(observer.filesShown.begin(), observer.filesShown.end(), "b.txt"), 0);
  EXPECT_EQ(machine.HistoryRows("SELECT result FROM scan_history;"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace virus_tests
