// Scan throughput of teskarun-scan against clamscan and against clamdscan --multiscan (a clamd
// started here on a local socket with the same signatures and limits, its configuration written
// into the work folder, ended by its pid), on the same generated tree: wall time, processor time and
// files per second of a first run, and of a second run with and without skipping unchanged files
// (option 0x0010); then the start-up cost of each on an empty folder. Wall times on a busy machine
// vary; processor times show the work each scanner does (clamdscan's include what clamd spent
// meanwhile). Each round's first runs and empty-folder runs are printed as the round ends, with the
// load average then; the medians and the two figures the suite is held to (the first run against
// clamscan's, the empty folder as a multiple of clamscan's time) follow at the end.
//
//   bench_scan [--files N] [--mib M] [--repeats R] [--workers N] [--baseline TOOL] [--no-peers]
//              [--unstripped] [--keep] [--work DIR]
//
// The tree (default 20,000 files, 1,200 MiB) is generated under DIR (default /tmp/teskar-scan-bench)
// and removed at the end unless --keep. Each figure is the median of R rounds (default 3).
// --workers caps teskarun-scan's scanning workers (default: its own, one per processor and one more). Needs
// clamscan on PATH; clamd and clamdscan are used when they are there.
// --baseline TOOL installs a second teskarun-scan (another build, say the one before a change) with
// the same signatures in a folder of its own; in each round its first run and its skipping rerun
// are timed beside this build's, the two taking turns at going first, so both meet the same load.
// --no-peers leaves clamscan and clamd out (for comparing two builds quickly).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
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
  int files = 20000;
  int mebibytes = 1200;
  int repeats = 3;
  unsigned workers = 0;
  bool keep = false;
  bool unstripped = false;
  bool peers = true;
  std::string baseline;  // another teskarun-scan to time beside this one
  fs::path work = "/tmp/teskar-scan-bench";
};

// Body markers planted in some files, and the digests of others: the signatures both scanners get.
const std::vector<std::string> kBodyMarkers = {"d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6", "a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4",
                                               "c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8"};
constexpr int kRandomDigests = 20000;  // digest signatures of files that are not there
constexpr int kInfectedEvery = 1000;   // every so many files carries a marker, and as many are known by digest

const char* const kExtensions[] = {".exe", ".dll", ".txt", ".doc", ".dat", ".htm", ".jpg", ".bin", ".zip", ".ini"};

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  return bytes;
}

struct Signatures {
  std::vector<std::string> bodyLines;    // .ndb lines
  std::vector<std::string> digestLines;  // .hdb lines
  int plantedFiles = 0;
};

// Files of random bytes: most small, one in ten large, scaled so the tree holds about `mebibytes`.
Signatures GenerateTree(const Settings& settings, const fs::path& tree) {
  Signatures signatures;
  for (size_t i = 0; i < kBodyMarkers.size(); ++i)
    signatures.bodyLines.push_back("Bench.Body." + std::to_string(i) + ":0:*:" + kBodyMarkers[i]);
  std::mt19937_64 random(20240601);
  const double averageSize = settings.mebibytes * 1048576.0 / settings.files;
  // Small files average 0.3 of the mean, large ones 7.3: one in ten large gives the mean.
  std::uniform_real_distribution<double> small(0.05 * averageSize, 0.55 * averageSize),
      large(2.6 * averageSize, 12.0 * averageSize);
  std::string buffer;
  for (int n = 0; n < settings.files; ++n) {
    const fs::path folder = tree / ("group" + std::to_string(n / 2000)) / ("folder" + std::to_string(n / 100 % 20));
    if (n % 100 == 0) fs::create_directories(folder);
    const size_t size = static_cast<size_t>(n % 10 == 9 ? large(random) : small(random));
    buffer.resize(size + 8);
    for (size_t at = 0; at < size; at += 8) {
      const uint64_t word = random();
      std::memcpy(&buffer[at], &word, 8);
    }
    buffer.resize(size);
    if (n % kInfectedEvery == 1) {
      const std::string marker = FromHex(kBodyMarkers[n / kInfectedEvery % kBodyMarkers.size()]);
      buffer.replace(size / 2, marker.size(), marker);
      ++signatures.plantedFiles;
    } else if (n % kInfectedEvery == 2) {
      signatures.digestLines.push_back(platform::asciiLowered(virus::UpperHexMd5(buffer)) + ":" + std::to_string(size) +
                                       ":Bench.Digest." + std::to_string(n));
      ++signatures.plantedFiles;
    }
    std::ofstream(folder / ("file" + std::to_string(n) + kExtensions[n % 10]), std::ios::binary)
        .write(buffer.data(), size);
  }
  for (int i = 0; i < kRandomDigests; ++i) {
    std::string digest(16, '\0');
    for (char& c : digest) c = static_cast<char>(random());
    signatures.digestLines.push_back(Hex(digest) + ":" + std::to_string(1000 + i) + ":Bench.Absent." +
                                     std::to_string(i));
  }
  return signatures;
}

// InstallDir with the tool, its AV database (the same lines as rows) and an empty history database.
void InstallSuite(const fs::path& installDir, const fs::path& program, const Signatures& signatures, bool stripped) {
  fs::create_directories(installDir / "DB");
  fs::create_directories(installDir / "db");
  // Installed as a release is, without the build's debugging information: the scan reads the
  // programs that run, itself included, and a build's 18 MiB of debugging data would be read each
  // time. --unstripped installs the build's file as it is.
  const fs::path tool = installDir / "teskarun-scan";
  if (stripped) {
    if (std::system(
            ("objcopy --strip-debug " + ShellQuoted(program.string()) + " " + ShellQuoted(tool.string())).c_str()) != 0)
      throw std::runtime_error("objcopy could not install a stripped teskarun-scan");
  } else {
    fs::copy_file(program, tool, fs::copy_options::overwrite_existing);
  }
  {
    common::CProtectedDB av((installDir / "DB" / "TeskarunAV01.xdb").string(), true);
    av.Database().ExecuteUpdate("CREATE TABLE virus_info (idx INTEGER, type INTEGER, mode INTEGER, signature TEXT);");
    av.Database().ExecuteUpdate("BEGIN;");
    int idx = 0;
    for (const std::string& line : signatures.bodyLines)
      av.Database().ExecuteUpdate("INSERT INTO virus_info VALUES (?, 2, 0, ?);", {++idx, line});
    for (const std::string& line : signatures.digestLines)
      av.Database().ExecuteUpdate("INSERT INTO virus_info VALUES (?, 4, 0, ?);", {++idx, line});
    av.Database().ExecuteUpdate("COMMIT;");
  }
  common::CProtectedDB history((installDir / "db" / "TeskarunVirusSave.xdb").string(), true);
  history.Database().ExecuteUpdate(
      "CREATE TABLE scan_history (idx INTEGER PRIMARY KEY, time TEXT, type INTEGER, result INTEGER);"
      "CREATE TABLE deleted_file (idx INTEGER PRIMARY KEY, history_idx INTEGER, virus_name TEXT, old_path TEXT, "
      "cur_path TEXT);"
      "CREATE TABLE file_info (idx INTEGER PRIMARY KEY, path TEXT, version TEXT, size INTEGER, lwrite_time TEXT);");
}

void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file);
  for (const std::string& line : lines) out << line << '\n';
}

struct Timed {
  double seconds = 0;     // wall
  double cpuSeconds = 0;  // user and system
  int exitCode = -1;
  int detections = 0;
};

// Processor time (user and system) of the children that have ended so far.
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Timed RunTimed(const std::string& command, const fs::path& output, const std::string& detectionMark) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = ChildrenCpuSeconds();
  const int status = std::system((command + " >" + ShellQuoted(output.string()) + " 2>&1").c_str());
  Timed timed;
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timed.cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
  timed.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.find(detectionMark) != std::string::npos) ++timed.detections;
  return timed;
}

// The median run of several (by wall time; processor time follows the same run).
Timed Median(std::vector<Timed> runs) {
  if (runs.empty()) return {};
  std::sort(runs.begin(), runs.end(), [](const Timed& a, const Timed& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

bool OnPath(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// A clamd of the benchmark's own: its configuration in the work folder, listening on a local socket
// there, in the foreground as a child of this program; ended by its pid.
class Daemon {
 public:
  Daemon(const fs::path& work, const fs::path& databases) : config_(work / "clamd.conf"), socket_(work / "clamd.sock") {
    fs::create_directories(work / "clamd-tmp");
    std::ofstream(config_) << "LocalSocket " << socket_.string() << "\n"
                           << "DatabaseDirectory " << databases.string() << "\n"
                           << "TemporaryDirectory " << (work / "clamd-tmp").string() << "\n"
                           << "LogFile " << (work / "clamd.log").string() << "\n"
                           << "Foreground yes\n"
                           << "MaxFileSize 2000M\nMaxScanSize 2000M\nMaxRecursion 16\nMaxFiles 10000\n"
                           // clamd keeps its own number of threads (10): with as few as the
                           // processors, one of them serves the command and the scan gets no
                           // second processor.
                           << "ReadTimeout 600\nCommandReadTimeout 600\n";
    std::string configOption = "--config-file=" + config_.string();
    char* argv[] = {const_cast<char*>("clamd"), configOption.data(), nullptr};
    // Its own messages go to its log only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&pid_, "clamd", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start clamd");
    // Up once its signatures are loaded and the socket answers.
    for (int attempt = 0; attempt < 1200 && !Answers(); ++attempt) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("clamd ended at start; see " + (work / "clamd.log").string());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!Answers()) throw std::runtime_error("clamd did not answer on " + socket_.string());
  }
  ~Daemon() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  const fs::path& config() const { return config_; }

  // The daemon's processor time so far (user and system), from the kernel's account of it.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t end = text.rfind(')');  // the command name may hold spaces
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
      if (n == 14) user = std::stoull(field);
      if (n == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  bool Answers() const {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    bool answers = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (answers) {
      const char ping[] = "zPING";
      char reply[16] = {};
      answers = write(s, ping, sizeof ping) == static_cast<ssize_t>(sizeof ping) &&
                read(s, reply, sizeof reply - 1) > 0 && std::strncmp(reply, "PONG", 4) == 0;
    }
    close(s);
    return answers;
  }

  fs::path config_;
  fs::path socket_;
  pid_t pid_ = -1;
};

// clamdscan's run with the processor time clamd spent meanwhile.
Timed RunDaemonTimed(const Daemon& daemon, const std::string& command, const fs::path& output) {
  const double before = daemon.CpuSeconds();
  Timed timed = RunTimed(command, output, " FOUND");
  timed.cpuSeconds += daemon.CpuSeconds() - before;
  return timed;
}

void Report(const char* name, const Timed& timed, int files) {
  std::printf("%-44s %8.2f s %10.0f files/s %8.2f s %10.0f files/s   exit %d, %d found\n", name, timed.seconds,
              files / timed.seconds, timed.cpuSeconds, files / timed.cpuSeconds, timed.exitCode, timed.detections);
}

void Ratio(const char* name, const Timed& peer, const Timed& own) {
  std::printf("  %-44s wall %6.2f   processor %6.2f\n", name, peer.seconds / own.seconds,
              peer.cpuSeconds / own.cpuSeconds);
}

// The other way round: how many times the peer's time teskarun-scan takes (below 1: faster).
void Multiple(const char* name, const Timed& peer, const Timed& own) {
  std::printf("  %-44s wall %6.2f   processor %6.2f\n", name, own.seconds / peer.seconds,
              own.cpuSeconds / peer.cpuSeconds);
}

double LoadAverage() {
  double load[1] = {};
  getloadavg(load, 1);
  return load[0];
}

// One round's figure of a scanner: wall and processor seconds, or nothing when it did not run.
std::string RoundFigure(const char* name, const std::vector<Timed>& runs, size_t round) {
  if (round >= runs.size()) return {};
  char text[96];
  std::snprintf(text, sizeof text, "  %s %.3f s (%.3f s processor)", name, runs[round].seconds, runs[round].cpuSeconds);
  return text;
}

// The usage, also the whole message of a wrong command line.
constexpr const char* kUsage =
    "usage: bench_scan [--files N] [--mib M] [--repeats R] [--workers N] [--baseline TOOL] [--no-peers] "
    "[--unstripped] [--keep] [--work DIR]";

Settings ParseSettings(int argc, char** argv) {
  common::CommandLine line(false);
  line.Flag("--keep").Flag("--unstripped").Flag("--no-peers");
  line.Valued("--files", "a number")
      .Valued("--mib", "a number")
      .Valued("--repeats", "a number")
      .Valued("--work", "a folder")
      .Valued("--baseline", "a program")
      .Valued("--workers", "a number");
  bench::ReadOptions(line, argc, argv, kUsage);
  Settings settings;
  settings.keep = line.Has("--keep");
  settings.unstripped = line.Has("--unstripped");
  if (line.Has("--no-peers")) settings.peers = false;
  if (const auto count = bench::Number(line, "--files")) settings.files = *count;
  if (const auto count = bench::Number(line, "--mib")) settings.mebibytes = *count;
  if (const auto count = bench::Number(line, "--repeats")) settings.repeats = std::max(1, *count);
  if (const auto folder = line.Value("--work")) settings.work = *folder;
  if (const auto program = line.Value("--baseline")) settings.baseline = *program;
  if (const auto count = bench::Number(line, "--workers"))
    settings.workers = static_cast<unsigned>(std::max(1, *count));
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings settings = ParseSettings(argc, argv);
    fs::remove_all(settings.work);
    const fs::path tree = settings.work / "tree", install = settings.work / "install",
                   prefix = settings.work / "prefix", clamDb = settings.work / "clamdb",
                   output = settings.work / "output";
    fs::create_directories(clamDb);

    const auto generation = std::chrono::steady_clock::now();
    const Signatures signatures = GenerateTree(settings, tree);
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
      if (entry.is_regular_file()) bytes += entry.file_size();
    std::printf(
        "tree: %d files, %.0f MiB, %d carry a signature; %zu body and %zu digest signatures (%.1f s to generate)\n",
        settings.files, bytes / 1048576.0, signatures.plantedFiles, signatures.bodyLines.size(),
        signatures.digestLines.size(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - generation).count());

    prefixtool::CreatePrefix(prefix);
    prefixtool::PrefixSelection selection(prefix);  // inherited by the tool
    InstallSuite(install, SCAN_TOOL, signatures, !settings.unstripped);
    const fs::path baselineInstall = settings.work / "baseline";
    const bool withBaseline = !settings.baseline.empty();
    if (withBaseline) InstallSuite(baselineInstall, settings.baseline, signatures, !settings.unstripped);
    WriteLines(clamDb / "bench.ndb", signatures.bodyLines);
    WriteLines(clamDb / "bench.hdb", signatures.digestLines);

    std::string workersOption;
    if (settings.workers) workersOption = " --workers " + std::to_string(settings.workers);
    const std::string tool = ShellQuoted((install / "teskarun-scan").string()) + workersOption;
    const std::string baselineTool = ShellQuoted((baselineInstall / "teskarun-scan").string()) + workersOption;
    const std::string signatureFiles =
        " -d " + ShellQuoted((clamDb / "bench.ndb").string()) + " -d " + ShellQuoted((clamDb / "bench.hdb").string());
    // The same limits as the suite's engine: every file read whole, archives as its limits record says.
    const std::string clamscan =
        "clamscan -r --no-summary --max-filesize=2000M --max-scansize=2000M --max-recursion=16 "
        "--max-files=10000" +
        signatureFiles;
    const std::string target = " " + ShellQuoted(tree.string());
    const fs::path empty = settings.work / "empty";
    fs::create_directories(empty);

    const bool withDaemon = settings.peers && OnPath("clamd") && OnPath("clamdscan");
    if (settings.peers && !withDaemon)
      std::printf("clamd or clamdscan not found: no comparison with clamdscan --multiscan\n");
    const std::string clamdscan =
        "clamdscan --multiscan --no-summary --config-file=" + ShellQuoted((settings.work / "clamd.conf").string());

    // The machine is shared: every measurement is repeated and the median kept. A first run of
    // teskarun-scan starts from the empty scan cache each time.
    const fs::path history = install / "db" / "TeskarunVirusSave.xdb",
                   emptyHistory = settings.work / "empty-history.xdb";
    const fs::path baselineHistory = baselineInstall / "db" / "TeskarunVirusSave.xdb";
    fs::copy_file(history, emptyHistory);
    std::vector<Timed> ownFirst, clamFirst, daemonFirst, ownSecond, ownSkipping, clamSecond, daemonSecond, ownEmpty,
        clamEmpty, daemonEmpty, baseFirst, baseSkipping, baseEmpty;
    // This build's and the baseline's runs of one kind, one right after the other, taking turns at
    // going first.
    const auto ownAndBaseline = [&](int round, const std::string& arguments, std::vector<Timed>& own,
                                    std::vector<Timed>& base) {
      if (withBaseline && round % 2 == 1) base.push_back(RunTimed(baselineTool + arguments, output, "\t"));
      own.push_back(RunTimed(tool + arguments, output, "\t"));
      if (withBaseline && round % 2 == 0) base.push_back(RunTimed(baselineTool + arguments, output, "\t"));
    };
    for (int round = 0; round < settings.repeats; ++round) {
      fs::copy_file(emptyHistory, history, fs::copy_options::overwrite_existing);
      if (withBaseline) fs::copy_file(emptyHistory, baselineHistory, fs::copy_options::overwrite_existing);
      ownAndBaseline(round, " --quiet" + target, ownFirst, baseFirst);
      if (settings.peers) clamFirst.push_back(RunTimed(clamscan + target, output, " FOUND"));
      // A clamd of each round's own: it keeps the digests of files it found clean, so its first run
      // is only a first run on a fresh daemon; its second run is the one that uses them.
      std::unique_ptr<Daemon> daemon;
      if (withDaemon) daemon = std::make_unique<Daemon>(settings.work, clamDb);
      if (daemon) daemonFirst.push_back(RunDaemonTimed(*daemon, clamdscan + target, output));
      if (daemon) daemonSecond.push_back(RunDaemonTimed(*daemon, clamdscan + target, output));
      ownSecond.push_back(RunTimed(tool + " --quiet" + target, output, "\t"));
      ownAndBaseline(round, " --quiet --options 0x0010" + target, ownSkipping, baseSkipping);
      if (settings.peers) clamSecond.push_back(RunTimed(clamscan + target, output, " FOUND"));
      ownAndBaseline(round, " --quiet " + ShellQuoted(empty.string()), ownEmpty, baseEmpty);
      if (settings.peers) clamEmpty.push_back(RunTimed(clamscan + " " + ShellQuoted(empty.string()), output, " FOUND"));
      if (daemon) daemonEmpty.push_back(RunDaemonTimed(*daemon, clamdscan + " " + ShellQuoted(empty.string()), output));
      const size_t at = static_cast<size_t>(round);
      std::printf("round %d (load average %.2f): first run%s%s%s; empty folder%s%s%s\n", round + 1, LoadAverage(),
                  RoundFigure("own", ownFirst, at).c_str(), RoundFigure("baseline", baseFirst, at).c_str(),
                  RoundFigure("clamscan", clamFirst, at).c_str(), RoundFigure("own", ownEmpty, at).c_str(),
                  RoundFigure("baseline", baseEmpty, at).c_str(), RoundFigure("clamscan", clamEmpty, at).c_str());
      std::fflush(stdout);
    }

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\nmedian of %d rounds; load average at the end %.2f %.2f %.2f; %u processors\n", settings.repeats,
                load[0], load[1], load[2], std::thread::hardware_concurrency());
    std::printf("\n%-44s %10s %16s %10s %16s\n", "", "wall", "rate", "processor", "rate");
    Report("teskarun-scan, first run (fills the cache)", Median(ownFirst), settings.files);
    if (withBaseline) Report("baseline, first run", Median(baseFirst), settings.files);
    if (settings.peers) Report("clamscan, first run", Median(clamFirst), settings.files);
    if (!daemonFirst.empty()) Report("clamdscan --multiscan, first run", Median(daemonFirst), settings.files);
    Report("teskarun-scan, second run", Median(ownSecond), settings.files);
    Report("teskarun-scan, second run, option 0x0010", Median(ownSkipping), settings.files);
    if (withBaseline) Report("baseline, second run, option 0x0010", Median(baseSkipping), settings.files);
    if (settings.peers) Report("clamscan, second run", Median(clamSecond), settings.files);
    if (!daemonSecond.empty()) Report("clamdscan --multiscan, second run", Median(daemonSecond), settings.files);
    Report("teskarun-scan, empty folder (start-up)", Median(ownEmpty), 1);
    if (withBaseline) Report("baseline, empty folder (start-up)", Median(baseEmpty), 1);
    if (settings.peers) Report("clamscan, empty folder (start-up)", Median(clamEmpty), 1);
    if (!daemonEmpty.empty()) Report("clamdscan, empty folder (start-up)", Median(daemonEmpty), 1);
    std::printf("\nratios (peer's time / teskarun-scan's time; above 1: teskarun-scan faster)\n");
    if (withBaseline) {
      Ratio("first run, against the baseline", Median(baseFirst), Median(ownFirst));
      Ratio("second run, 0x0010, against the baseline", Median(baseSkipping), Median(ownSkipping));
      Ratio("empty folder, against the baseline", Median(baseEmpty), Median(ownEmpty));
    }
    if (settings.peers) {
      Ratio("first run, against clamscan", Median(clamFirst), Median(ownFirst));
      if (withBaseline) Ratio("baseline's first run, against clamscan", Median(clamFirst), Median(baseFirst));
      if (!daemonFirst.empty())
        Ratio("first run, against clamdscan --multiscan", Median(daemonFirst), Median(ownFirst));
      Ratio("second run, against clamscan", Median(clamSecond), Median(ownSecond));
      Ratio("second run, option 0x0010, against clamscan", Median(clamSecond), Median(ownSkipping));
      if (!daemonSecond.empty())
        Ratio("second run, 0x0010, against clamdscan's second", Median(daemonSecond), Median(ownSkipping));
      std::printf("\nteskarun-scan's time as a multiple of clamscan's (below 1: teskarun-scan faster)\n");
      Multiple("empty folder (start-up), against clamscan", Median(clamEmpty), Median(ownEmpty));
      if (withBaseline) Multiple("empty folder (start-up), baseline", Median(clamEmpty), Median(baseEmpty));
    }
    if (withBaseline) {
      // The same tree must give the same findings: a faster build that finds less is no gain.
      for (size_t run = 0; run < ownFirst.size() && run < baseFirst.size(); ++run)
        if (baseFirst[run].detections != ownFirst[run].detections)
          std::printf("\nDIFFERENT FINDINGS in round %zu: baseline %d, this build %d\n", run + 1,
                      baseFirst[run].detections, ownFirst[run].detections);
    }

    if (!settings.keep) fs::remove_all(settings.work);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_scan: %s\n", error.what());
    return 1;
  }
}
