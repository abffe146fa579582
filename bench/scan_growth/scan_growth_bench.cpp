// How the scan's costs grow with what the machine holds, each curve at three sizes or more:
//
//   cache     the same new files scanned against scan caches of 0, 100,000 and 1,000,000 rows, in
//             a history database whose file_info has idx as its key and in one without: the walk's
//             time and the read calls per new file (the walk of the folders with its cache rows
//             written, and this process's read calls, each less those of an empty-folder scan with
//             the same cache), beside the whole scans' times
//   renames   a tree of 10,000 files, 1,000 of them renamed before each of several scans: the
//             cache's rows and the history file's size after each, and the start-up then
//   startup   teskarun-scan on an empty folder with 0, 100,000, 300,000 and 1,000,000 cached rows,
//             beside clamscan on the same folder with the same signatures: wall time and peak memory,
//             and each start-up against the start-up with none (every size run in every round)
//   memory    a first scan of trees of 1,000, 10,000 and 100,000 empty files (--big adds 1,000,000),
//             teskarun-scan beside clamscan: wall time and peak memory
//
//   bench_scan_growth [--part cache|renames|startup|memory|all] [--new N] [--repeats R] [--big]
//                     [--work DIR] [--keep] [--baseline TOOL]
//
// --baseline runs another build of teskarun-scan (an earlier one) in the startup and memory parts
// beside this one, round by round, installed the same way, so that a change is measured against
// what it changes under the same load.
//
// The cache and renames parts run the scan in this process (as the scan window does); startup and
// memory run the installed teskarun-scan as a program, as the peer runs. Each figure is the median
// of R rounds (default 3). The machine may be shared: the load average is printed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_command_line.h"
#include "common/protected_db/protected_db.h"
#include "platform/windows_path.h"
#include "tests/support/shell_quoted.h"
#include "tools/teskarun-prefix/prefix_creator.h"
#include "tunedesk/virus/virus.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuoted;

struct Settings {
  std::string part = "all";
  int newFiles = 2000;
  int repeats = 3;
  bool big = false;
  bool keep = false;
  fs::path work = "/tmp/teskar-scan-growth-bench";
  std::string baseline;  // another teskarun-scan, run beside this one
};

// The body signature both scanners get; no generated file carries it.
constexpr const char* kMarker = "d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6";

double Seconds(std::chrono::steady_clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Read calls (read, pread and the like) of this process so far, as the kernel counts them.
long long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return 0;
}

void MakeEmptyFiles(const fs::path& folder, int count, int perFolder, const std::string& stem = "file") {
  for (int n = 0; n < count; ++n) {
    const fs::path sub = folder / ("d" + std::to_string(n / perFolder));
    if (n % perFolder == 0) fs::create_directories(sub);
    std::ofstream(sub / (stem + std::to_string(n) + ".txt"));
  }
}

enum class Schema { Keyed, Keyless };

// InstallDir with the tool (stripped, as a release installs it), its AV database and a history
// database whose file_info holds `rows` rows of files elsewhere on the machine.
class Suite {
 public:
  Suite(const fs::path& installDir, const fs::path& clamDb, const std::string& tool = SCAN_TOOL)
      : installDir_(installDir), clamDb_(clamDb) {
    fs::create_directories(installDir / "DB");
    fs::create_directories(installDir / "db");
    fs::create_directories(clamDb);
    const std::string line = std::string("Bench.Body:0:*:") + kMarker;
    {
      common::CProtectedDB av((installDir / "DB" / "TeskarunAV01.xdb").string(), true);
      av.Database().ExecuteUpdate("CREATE TABLE virus_info (idx INTEGER, type INTEGER, mode INTEGER, signature TEXT);");
      av.Database().ExecuteUpdate("INSERT INTO virus_info VALUES (1, 2, 0, ?);", {line});
    }
    std::ofstream(clamDb / "bench.ndb") << line << '\n';
    if (std::system(
            ("objcopy --strip-debug " + ShellQuoted(tool) + " " + ShellQuoted((installDir / "teskarun-scan").string()))
                .c_str()) != 0)
      throw std::runtime_error("objcopy could not install a stripped teskarun-scan");
  }

  std::string WindowsInstallDir() const { return platform::toWindowsPath(installDir_); }
  fs::path History() const { return installDir_ / "db" / "TeskarunVirusSave.xdb"; }
  fs::path Tool() const { return installDir_ / "teskarun-scan"; }
  fs::path ClamSignatures() const { return clamDb_ / "bench.ndb"; }

  // A history database with `rows` cache rows, kept aside so that each round starts from it.
  fs::path MakeHistory(Schema schema, int rows, const fs::path& saved) const {
    fs::remove(History());
    {
      common::CProtectedDB history(History().string(), true);
      const char* key = schema == Schema::Keyed ? " PRIMARY KEY" : "";
      history.Database().ExecuteUpdate(std::string("CREATE TABLE scan_history (idx INTEGER") + key +
                                       ", time TEXT, type INTEGER, result INTEGER);"
                                       "CREATE TABLE deleted_file (idx INTEGER" +
                                       key +
                                       ", history_idx INTEGER, virus_name TEXT, old_path TEXT, cur_path TEXT);"
                                       "CREATE TABLE file_info (idx INTEGER" +
                                       key + ", path TEXT, version TEXT, size INTEGER, lwrite_time TEXT);");
      history.Database().ExecuteUpdate("BEGIN;");
      for (int n = 1; n <= rows; ++n)
        history.Database().ExecuteKept(
            "INSERT INTO file_info VALUES (?, ?, '', ?, '2024-6-1 10:20:30');",
            {n,
             "C:\\Program Files\\Old Vendor\\folder" + std::to_string(n / 100) + "\\file" + std::to_string(n) + ".dll",
             n % 65536});
      history.Database().ExecuteUpdate("COMMIT;");
    }
    fs::copy_file(History(), saved, fs::copy_options::overwrite_existing);
    return saved;
  }
  void RestoreHistory(const fs::path& saved) const {
    fs::remove(History().string() + ".changes");  // what a scan added goes with it
    fs::copy_file(saved, History(), fs::copy_options::overwrite_existing);
  }

 private:
  fs::path installDir_;
  fs::path clamDb_;
};

// Shows nothing; notes when the walk of the folders begins and when the run ends (its cache rows
// and history row written, the history file not yet written back).
class WalkTimingSink : public virus::VirusScanSink {
 public:
  void Phase(int textId, const std::string&) override {
    if (textId == virus::IDS_VIRUS_SCANNING_FOLDERS) walkStart = std::chrono::steady_clock::now();
  }
  int ShowMessage(int textId, unsigned) override {
    if (textId == virus::IDS_VIRUS_SCAN_DONE) walkEnd = std::chrono::steady_clock::now();
    return 1;
  }
  std::chrono::steady_clock::time_point walkStart, walkEnd;
};

struct InProcessRun {
  double seconds = 0;      // the whole scan
  double walkSeconds = 0;  // the folders' walk, its cache rows written
  long long readCalls = 0;
  virus::ScanSummary summary;
};

// One scan as the scan window runs it (engine load, history, processes, the folder, write-back);
// the engine load is left out of the time, which is the scan's alone.
InProcessRun ScanHere(const Suite& suite, const fs::path& target, unsigned options = 0) {
  WalkTimingSink sink;
  virus::CVirusScanSession session(suite.WindowsInstallDir(), options, sink);
  session.LoadEngine();
  InProcessRun run;
  const long long readsBefore = ReadCalls();
  const auto start = std::chrono::steady_clock::now();
  session.StartScan({platform::toWindowsPath(target)});
  session.WaitForWorkers();
  run.seconds = Seconds(std::chrono::steady_clock::now() - start);
  run.readCalls = ReadCalls() - readsBefore;
  run.walkSeconds = Seconds(sink.walkEnd - sink.walkStart);
  run.summary = session.Summary();
  if (!run.summary.started || !run.summary.historyWritten)
    throw std::runtime_error("the scan did not run: " + run.summary.error);
  return run;
}

struct ChildRun {
  double seconds = 0;
  double peakMiB = 0;
  int exitCode = -1;
};

// A program run to its end, its output dropped; its own peak resident memory from the kernel.
ChildRun RunProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.seconds = Seconds(std::chrono::steady_clock::now() - start);
  run.peakMiB = usage.ru_maxrss / 1024.0;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> ClamscanOf(const Suite& suite, const fs::path& target) {
  return {"clamscan", "-r", "--no-summary", "-d", suite.ClamSignatures().string(), target.string()};
}

void CacheCurve(const Settings& settings, const Suite& suite) {
  std::printf("\n== a new file's cost against the cache's size: %d new empty files, in-process scans\n",
              settings.newFiles);
  const fs::path fresh = settings.work / "new", empty = settings.work / "empty";
  MakeEmptyFiles(fresh, settings.newFiles, 500);
  fs::create_directories(empty);
  std::printf("%-8s %10s %14s %14s %16s %16s\n", "file_info", "rows", "empty scan s", "new files s", "ms per new file",
              "reads per file");
  for (const Schema schema : {Schema::Keyed, Schema::Keyless}) {
    for (const int rows : {0, 100000, 1000000}) {
      const fs::path saved = suite.MakeHistory(schema, rows, settings.work / "saved-history.xdb");
      std::vector<double> emptySeconds, newSeconds, perFile, readsPerFile;
      for (int round = 0; round < settings.repeats; ++round) {
        suite.RestoreHistory(saved);
        const InProcessRun base = ScanHere(suite, empty);
        suite.RestoreHistory(saved);
        const InProcessRun run = ScanHere(suite, fresh);
        if (run.summary.filesScanned - run.summary.programFilesScanned != static_cast<size_t>(settings.newFiles))
          throw std::runtime_error("the new files were not all scanned");
        emptySeconds.push_back(base.seconds);
        newSeconds.push_back(run.seconds);
        perFile.push_back((run.walkSeconds - base.walkSeconds) * 1000 / settings.newFiles);
        readsPerFile.push_back(static_cast<double>(run.readCalls - base.readCalls) / settings.newFiles);
      }
      std::printf("%-8s %10d %14.3f %14.3f %16.4f %16.2f\n", schema == Schema::Keyed ? "keyed" : "keyless", rows,
                  Median(emptySeconds), Median(newSeconds), Median(perFile), Median(readsPerFile));
    }
  }
}

void RenamesCurve(const Settings& settings, const Suite& suite) {
  constexpr int kFiles = 10000, kRenamed = 1000, kScans = 5;
  std::printf("\n== renames: %d files, %d renamed before each scan, in-process scans\n", kFiles, kRenamed);
  suite.MakeHistory(Schema::Keyed, 0, settings.work / "saved-history.xdb");
  const fs::path tree = settings.work / "renamed", empty = settings.work / "empty";
  fs::remove_all(tree);
  MakeEmptyFiles(tree, kFiles, 100);
  fs::create_directories(empty);
  ScanHere(suite, tree);
  std::mt19937 random(7);
  std::printf("%-6s %12s %16s %18s\n", "scan", "cache rows", "history bytes", "empty-folder s");
  for (int scan = 1; scan <= kScans; ++scan) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::shuffle(files.begin(), files.end(), random);
    for (int n = 0; n < kRenamed; ++n)
      fs::rename(files[n],
                 files[n].parent_path() / ("renamed" + std::to_string(scan) + "-" + std::to_string(n) + ".txt"));
    ScanHere(suite, tree);
    std::vector<double> startup;
    for (int round = 0; round < settings.repeats; ++round) startup.push_back(ScanHere(suite, empty).seconds);
    common::CProtectedDB history(suite.History().string(), false);
    std::printf("%-6d %12d %16ju %18.3f\n", scan, history.Database().ExecuteScalar("SELECT count(*) FROM file_info;"),
                static_cast<uintmax_t>(fs::file_size(suite.History())), Median(startup));
  }
}

void StartupCurve(const Settings& settings, const Suite& suite, const Suite* baseline) {
  std::printf("\n== start-up: teskarun-scan and clamscan on an empty folder, as programs\n");
  const fs::path empty = settings.work / "empty";
  fs::create_directories(empty);
  std::vector<double> clamSeconds, clamPeak;
  for (int round = 0; round < settings.repeats; ++round) {
    const ChildRun clam = RunProgram(ClamscanOf(suite, empty));
    clamSeconds.push_back(clam.seconds);
    clamPeak.push_back(clam.peakMiB);
  }
  std::printf("%-34s %10s %10s %14s %16s\n", "", "wall s", "peak MiB", "against none", "against clamscan");
  std::printf("%-34s %10.3f %10.1f\n", "clamscan", Median(clamSeconds), Median(clamPeak));
  struct Tool {
    const Suite* suite;
    const char* name;
  };
  std::vector<Tool> tools = {{&suite, "teskarun-scan"}};
  if (baseline) tools.push_back({baseline, "baseline"});
  std::vector<double> at300k(tools.size());
  const std::vector<int> sizes = {0, 100000, 300000, 1000000};
  std::vector<fs::path> saved;
  for (const int rows : sizes)
    saved.push_back(
        suite.MakeHistory(Schema::Keyed, rows, settings.work / ("saved-history-" + std::to_string(rows) + ".xdb")));
  // seconds[size][tool], peak[size][tool]: each round runs every size and every tool in turn, so
  // that a start-up and the start-up with none it is divided by see the same load.
  std::vector<std::vector<std::vector<double>>> seconds(sizes.size(), std::vector<std::vector<double>>(tools.size())),
      peak(sizes.size(), std::vector<std::vector<double>>(tools.size()));
  for (int round = 0; round < settings.repeats; ++round) {
    for (size_t s = 0; s < sizes.size(); ++s) {
      for (size_t t = 0; t < tools.size(); ++t) {
        tools[t].suite->RestoreHistory(saved[s]);
        const ChildRun run = RunProgram({tools[t].suite->Tool().string(), "--quiet", empty.string()});
        if (run.exitCode != 0) throw std::runtime_error(std::string(tools[t].name) + " failed on the empty folder");
        seconds[s][t].push_back(run.seconds);
        peak[s][t].push_back(run.peakMiB);
      }
    }
  }
  // Against none: the median of each round's ratio to the same round's start-up with none.
  for (size_t s = 0; s < sizes.size(); ++s) {
    for (size_t t = 0; t < tools.size(); ++t) {
      std::vector<double> ratios;
      for (size_t round = 0; round < seconds[s][t].size(); ++round)
        ratios.push_back(seconds[s][t][round] / seconds[0][t][round]);
      const std::string name = std::string(tools[t].name) + ", " + std::to_string(sizes[s]) + " rows";
      std::printf("%-34s %10.3f %10.1f %13.2fx %15.2fx\n", name.c_str(), Median(seconds[s][t]), Median(peak[s][t]),
                  Median(ratios), Median(seconds[s][t]) / Median(clamSeconds));
      if (sizes[s] == 300000) at300k[t] = Median(ratios);
    }
  }
  for (size_t t = 0; t < tools.size(); ++t)
    std::printf("%s: start-up with 300,000 cached rows %.2fx of start-up with none (target at most 2x)\n",
                tools[t].name, at300k[t]);
}

void MemoryCurve(const Settings& settings, const Suite& suite, const Suite* baseline) {
  std::printf("\n== memory: a first scan of empty files (an empty cache), teskarun-scan beside clamscan\n");
  std::printf("%-10s %-14s %12s %12s %14s %14s %10s\n", "files", "tool", "own wall s", "clam wall s", "own peak MiB",
              "clam peak MiB", "peak ratio");
  std::vector<int> sizes = {1000, 10000, 100000};
  if (settings.big) sizes.push_back(1000000);
  const fs::path saved = suite.MakeHistory(Schema::Keyed, 0, settings.work / "saved-history.xdb");
  std::vector<std::pair<const Suite*, const char*>> tools = {{&suite, "teskarun-scan"}};
  if (baseline) tools.push_back({baseline, "baseline"});
  for (const int files : sizes) {
    const fs::path tree = settings.work / ("tree" + std::to_string(files));
    MakeEmptyFiles(tree, files, 1000);
    std::vector<std::vector<double>> ownSeconds(tools.size()), ownPeak(tools.size());
    std::vector<double> clamSeconds, clamPeak;
    for (int round = 0; round < settings.repeats; ++round) {
      for (size_t t = 0; t < tools.size(); ++t) {
        tools[t].first->RestoreHistory(saved);
        const ChildRun own = RunProgram({tools[t].first->Tool().string(), "--quiet", tree.string()});
        if (own.exitCode != 0) throw std::runtime_error(std::string(tools[t].second) + " failed on the tree");
        ownSeconds[t].push_back(own.seconds);
        ownPeak[t].push_back(own.peakMiB);
      }
      const ChildRun clam = RunProgram(ClamscanOf(suite, tree));
      clamSeconds.push_back(clam.seconds);
      clamPeak.push_back(clam.peakMiB);
    }
    for (size_t t = 0; t < tools.size(); ++t)
      std::printf("%-10d %-14s %12.2f %12.2f %14.1f %14.1f %9.2fx\n", files, tools[t].second, Median(ownSeconds[t]),
                  Median(clamSeconds), Median(ownPeak[t]), Median(clamPeak), Median(ownPeak[t]) / Median(clamPeak));
    fs::remove_all(tree);
  }
}

// The usage, also the whole message of a wrong command line.
constexpr const char* kUsage =
    "usage: bench_scan_growth [--part cache|renames|startup|memory|all] [--new N] [--repeats R] [--big] "
    "[--work DIR] [--keep] [--baseline TOOL]";

Settings ParseSettings(int argc, char** argv) {
  common::CommandLine line(false);
  line.Flag("--keep").Flag("--big");
  line.Valued("--part", "a part")
      .Valued("--new", "a number")
      .Valued("--repeats", "a number")
      .Valued("--work", "a folder")
      .Valued("--baseline", "a program");
  bench::ReadOptions(line, argc, argv, kUsage);
  Settings settings;
  settings.keep = line.Has("--keep");
  settings.big = line.Has("--big");
  if (const auto part = line.Value("--part")) settings.part = *part;
  if (const auto count = bench::Number(line, "--new")) settings.newFiles = std::max(1, *count);
  if (const auto count = bench::Number(line, "--repeats")) settings.repeats = std::max(1, *count);
  if (const auto folder = line.Value("--work")) settings.work = *folder;
  if (const auto program = line.Value("--baseline")) settings.baseline = *program;
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings settings = ParseSettings(argc, argv);
    fs::remove_all(settings.work);
    prefixtool::CreatePrefix(settings.work / "prefix");
    prefixtool::PrefixSelection selection(settings.work / "prefix");  // inherited by the tool
    const Suite suite(settings.work / "install", settings.work / "clamdb");
    std::optional<Suite> baseline;
    if (!settings.baseline.empty())
      baseline.emplace(settings.work / "baseline-install", settings.work / "clamdb", settings.baseline);
    const Suite* baselineSuite = baseline ? &*baseline : nullptr;
    const auto wanted = [&](const char* part) { return settings.part == "all" || settings.part == part; };
    if (wanted("cache")) CacheCurve(settings, suite);
    if (wanted("renames")) RenamesCurve(settings, suite);
    if (wanted("startup")) StartupCurve(settings, suite, baselineSuite);
    if (wanted("memory")) MemoryCurve(settings, suite, baselineSuite);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\nmedian of %d rounds; load average at the end %.2f %.2f %.2f; %u processors\n", settings.repeats,
                load[0], load[1], load[2], std::thread::hardware_concurrency());
    if (!settings.keep) fs::remove_all(settings.work);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_scan_growth: %s\n", error.what());
    return 1;
  }
}
