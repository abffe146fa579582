// Scan throughput of teskarun-scan against clamscan, on the same generated tree with the same
// signatures: wall time, processor time and files per second of a first run, and of a second run
// with and without skipping unchanged files (option 0x0010). Wall times on a busy machine vary;
// processor times show the work each scanner does.
//
//   bench_scan [--files N] [--mib M] [--repeats R] [--keep] [--work DIR]
//
// The tree (default 20,000 files, 1,200 MiB) is generated under DIR (default /tmp/teskar-scan-bench)
// and removed at the end unless --keep. Each figure is the best of R rounds (default 2). Needs
// clamscan on PATH.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "common/protected_db/protected_db.h"
#include "platform/windows_path.h"
#include "tests/support/shell_quoted.h"
#include "tools/teskarun-prefix/prefix_creator.h"
#include "tunedesk/virus/quarantine.h"
#include "tunedesk/virus/scan_rules.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
  int files = 20000;
  int mebibytes = 1200;
  int repeats = 2;
  bool keep = false;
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
  for (size_t at = 0; at + 1 < hex.size(); at += 2) bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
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
  std::uniform_real_distribution<double> small(0.05 * averageSize, 0.55 * averageSize), large(2.6 * averageSize, 12.0 * averageSize);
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
    std::ofstream(folder / ("file" + std::to_string(n) + kExtensions[n % 10]), std::ios::binary).write(buffer.data(), size);
  }
  for (int i = 0; i < kRandomDigests; ++i) {
    std::string digest(16, '\0');
    for (char& c : digest) c = static_cast<char>(random());
    signatures.digestLines.push_back(Hex(digest) + ":" + std::to_string(1000 + i) + ":Bench.Absent." + std::to_string(i));
  }
  return signatures;
}

// InstallDir with the tool, its AV database (the same lines as rows) and an empty history database.
void InstallSuite(const fs::path& installDir, const Signatures& signatures) {
  fs::create_directories(installDir / "DB");
  fs::create_directories(installDir / "db");
  fs::copy_file(SCAN_TOOL, installDir / "teskarun-scan", fs::copy_options::overwrite_existing);
  {
    common::CProtectedDB av((installDir / "DB" / "TeskarunAV01.xdb").string(), true);
    av.m_db.ExecuteUpdate("CREATE TABLE virus_info (idx INTEGER, type INTEGER, mode INTEGER, signature TEXT);");
    av.m_db.ExecuteUpdate("BEGIN;");
    int idx = 0;
    for (const std::string& line : signatures.bodyLines) av.m_db.ExecuteUpdate("INSERT INTO virus_info VALUES (?, 2, 0, ?);", {++idx, line});
    for (const std::string& line : signatures.digestLines) av.m_db.ExecuteUpdate("INSERT INTO virus_info VALUES (?, 4, 0, ?);", {++idx, line});
    av.m_db.ExecuteUpdate("COMMIT;");
  }
  common::CProtectedDB history((installDir / "db" / "TeskarunVirusSave.xdb").string(), true);
  history.m_db.ExecuteUpdate(
      "CREATE TABLE scan_history (idx INTEGER PRIMARY KEY, time TEXT, type INTEGER, result INTEGER);"
      "CREATE TABLE deleted_file (idx INTEGER PRIMARY KEY, history_idx INTEGER, virus_name TEXT, old_path TEXT, cur_path TEXT);"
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

using testsupport::ShellQuoted;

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

// Keeps the faster of two runs (by wall time; processor time follows the same run).
void Keep(Timed& best, const Timed& run) {
  if (best.exitCode < 0 || run.seconds < best.seconds) best = run;
}

void Report(const char* name, const Timed& timed, int files) {
  std::printf("%-44s %8.2f s %10.0f files/s %8.2f s %10.0f files/s   exit %d, %d found\n", name, timed.seconds,
              files / timed.seconds, timed.cpuSeconds, files / timed.cpuSeconds, timed.exitCode, timed.detections);
}

void Ratio(const char* name, const Timed& clamscan, const Timed& own) {
  std::printf("  %-28s wall %5.2f   processor %5.2f\n", name, clamscan.seconds / own.seconds, clamscan.cpuSeconds / own.cpuSeconds);
}

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--keep") settings.keep = true;
    else if (argument == "--files" && i + 1 < argc) settings.files = std::atoi(argv[++i]);
    else if (argument == "--mib" && i + 1 < argc) settings.mebibytes = std::atoi(argv[++i]);
    else if (argument == "--repeats" && i + 1 < argc) settings.repeats = std::max(1, std::atoi(argv[++i]));
    else if (argument == "--work" && i + 1 < argc) settings.work = argv[++i];
    else throw std::invalid_argument("usage: bench_scan [--files N] [--mib M] [--repeats R] [--keep] [--work DIR]");
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings settings = ParseSettings(argc, argv);
    fs::remove_all(settings.work);
    const fs::path tree = settings.work / "tree", install = settings.work / "install", prefix = settings.work / "prefix",
                   clamDb = settings.work / "clamdb", output = settings.work / "output";
    fs::create_directories(clamDb);

    const auto generation = std::chrono::steady_clock::now();
    const Signatures signatures = GenerateTree(settings, tree);
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
      if (entry.is_regular_file()) bytes += entry.file_size();
    std::printf("tree: %d files, %.0f MiB, %d carry a signature; %zu body and %zu digest signatures (%.1f s to generate)\n",
                settings.files, bytes / 1048576.0, signatures.plantedFiles, signatures.bodyLines.size(),
                signatures.digestLines.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - generation).count());

    prefixtool::CreatePrefix(prefix);
    prefixtool::PrefixSelection selection(prefix);  // inherited by the tool
    InstallSuite(install, signatures);
    WriteLines(clamDb / "bench.ndb", signatures.bodyLines);
    WriteLines(clamDb / "bench.hdb", signatures.digestLines);

    const std::string tool = ShellQuoted((install / "teskarun-scan").string());
    const std::string clamscan = "clamscan -r --no-summary --max-filesize=10M --max-scansize=100M --max-recursion=16 "
                                 "--max-files=10000 -d " + ShellQuoted((clamDb / "bench.ndb").string()) + " -d " +
                                 ShellQuoted((clamDb / "bench.hdb").string()) + " " + ShellQuoted(tree.string());
    const std::string target = " " + ShellQuoted(tree.string());

    // The machine is shared: every measurement is repeated and the best one kept. A first run of
    // teskarun-scan starts from the empty scan cache each time.
    const fs::path history = install / "db" / "TeskarunVirusSave.xdb", emptyHistory = settings.work / "empty-history.xdb";
    fs::copy_file(history, emptyHistory);
    Timed ownFirst, clamFirst, ownSecond, ownSkipping, clamSecond;
    for (int round = 0; round < settings.repeats; ++round) {
      fs::copy_file(emptyHistory, history, fs::copy_options::overwrite_existing);
      Keep(ownFirst, RunTimed(tool + " --quiet" + target, output, "\t"));
      Keep(clamFirst, RunTimed(clamscan, output, " FOUND"));
      Keep(ownSecond, RunTimed(tool + " --quiet" + target, output, "\t"));
      Keep(ownSkipping, RunTimed(tool + " --quiet --options 0x0010" + target, output, "\t"));
      Keep(clamSecond, RunTimed(clamscan, output, " FOUND"));
    }

    std::printf("\n%-44s %10s %16s %10s %16s\n", "", "wall", "rate", "processor", "rate");
    Report("teskarun-scan, first run (fills the cache)", ownFirst, settings.files);
    Report("clamscan, first run", clamFirst, settings.files);
    Report("teskarun-scan, second run", ownSecond, settings.files);
    Report("teskarun-scan, second run, option 0x0010", ownSkipping, settings.files);
    Report("clamscan, second run", clamSecond, settings.files);
    std::printf("\nratios (clamscan time / teskarun-scan time; above 1: teskarun-scan faster)\n");
    Ratio("first run", clamFirst, ownFirst);
    Ratio("second run", clamSecond, ownSecond);
    Ratio("second run, option 0x0010", clamSecond, ownSkipping);

    if (!settings.keep) fs::remove_all(settings.work);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_scan: %s\n", error.what());
    return 1;
  }
}
