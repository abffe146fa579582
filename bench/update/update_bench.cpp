// Figures of the live updater:
//  - parsing a version list of 20,000 lines and selecting against 20,000 installed entries;
//  - one update run that downloads and installs a 128 MiB plain file and a 32 MiB protected one
//    (unpacked and MD5-checked) from the local update server on 127.0.0.1, against curl fetching the
//    same two files to disk, run after run on the same server (a process of its own, so only the
//    update run counts in this process's processor time): each round's two figures side by side,
//    wall and processor time, with their ratios, then the median ratios and the load average (the
//    machine may be shared).
//
//   bench_update [--rounds N]     (default 3 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_command_line.h"
#include "common/env_config/EnvConfig.h"
#include "refresher/update/update.h"
#include "tools/teskarun-prefix/prefix_creator.h"
#include "tools/teskarun-update-server/update_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Default for --rounds, and also the number of timed repeats in ParseFigures, whose best time is
// the one printed.
constexpr int kRuns = 3;
constexpr int kListLines = 20000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Writes size bytes of pseudo-random content in 1 MiB blocks, creating parent folders first. The
// generator is seeded from size, so a given size always yields the same bytes. The last block is
// cut to what remains: 1.5 MiB gives one full block, then half a block.
void WriteFile(const fs::path& path, uintmax_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  uint64_t state = size;
  for (uintmax_t written = 0; written < size; written += block.size()) {
    // 1 << 20 is a multiple of 8, so every 8-byte word fits inside the block.
    for (size_t i = 0; i < block.size(); i += 8)
      *reinterpret_cast<uint64_t*>(&block[i]) = state = state * 6364136223846793005ull + 1;
    out.write(block.data(), static_cast<std::streamsize>(std::min<uintmax_t>(block.size(), size - written)));
  }
}

// Builds a version list of kListLines CRLF-ended lines and an installed map with one entry per
// line, then times parsing plus selection. Only the best of kRuns runs is printed.
void ParseFigures() {
  std::string list;
  update::InstalledVersions installed;
  for (int i = 0; i < kListLines; ++i) {
    const std::string name = "module" + std::to_string(i) + ".dll";
    list += name + ";" + std::to_string(1000 + i) + ";2024-07-01;2.0." + std::to_string(i) +
            ";FILE;9E107D9D372BB6826BD81D3542A419D6;http://127.0.0.1/files/" + name +
            ";;comment;1.5/24.07.01;0;20240701\r\n";
    // The installed size and date match the listed ones. The version is 2.0.(i - i % 2), so even
    // lines match and odd lines are one lower: i = 7 is installed as 2.0.6 but listed as 2.0.7.
    installed[name] = {
        .fname = name, .fdate = "2024-07-01", .fver = "2.0." + std::to_string(i - i % 2), .fsize = 1000 + i};
  }
  // Starts far above any real time, so the first run always replaces it.
  double best = 1e9;
  size_t selected = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    const auto entries = update::ParseVersionList(list);
    // The inputs never change between runs, so keeping the count from the last run loses nothing.
    selected = update::SelectUpdateSet(entries, installed).size();
    best = std::min(best, Seconds(Clock::now() - start));
  }
  std::printf("version list: %d lines (%.1f MB) parsed and %zu selected in %.1f ms\n", kListLines, list.size() / 1e6,
              selected, best * 1e3);
}

// Keeps the summary handed to Finished, so DownloadFigures can check it after Run returns.
struct Recorder final : update::UpdateSink {
  void Finished(const update::UpdateSummary& s) override { summary = s; }
  update::UpdateSummary summary;
};

// Processor time (user and system) of this process's threads, or of its waited-for children.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  // Adds the seconds and the microsecond parts of user and system time. For example, 1 s + 250000
  // µs of user time and 500000 µs of system time give 1.75.
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wraps text in single quotes and turns each ' into '\'' (close, escaped quote, reopen), so it's
// becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void RunTool(const std::string& arguments) {
  // The arguments are passed to the shell as they are, so callers must quote any paths themselves.
  // Standard output is discarded, and any nonzero exit status throws with the full command.
  const std::string command = ShellQuoted(UPDATE_SERVER_TOOL) + " " + arguments + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The update server in a process of its own, so that neither its processor time nor its threads
// count in the update run's figures (curl meets the same server).
class ServerProcess {
 public:
  // Spawns the server with its port file and polls that file every 20 ms, up to 300 times, for a
  // nonzero port. The base URL ends in a slash so paths can be appended directly.
  ServerProcess(const fs::path& folder, const fs::path& portFile) {
    const std::string folderText = folder.string(), portText = portFile.string();
    // argv points into these locals, which live until posix_spawn has returned.
    const char* argv[] = {UPDATE_SERVER_TOOL, "serve", folderText.c_str(), "--port-file", portText.c_str(),
                          "--quiet",          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to /dev/null, keeping the server's lines out of the figures
    // printed here; standard error is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned =
        posix_spawn(&pid_, UPDATE_SERVER_TOOL, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + std::string(UPDATE_SERVER_TOOL));
    for (int attempt = 0; attempt < 300; ++attempt) {
      std::ifstream in(portFile);
      unsigned port = 0;
      // A missing, empty or half-written file, or a 0, fails this test and the loop tries again.
      if (in >> port && port != 0) {
        baseUrl_ = "http://127.0.0.1:" + std::to_string(port) + "/";
        return;
      }
      int status = 0;
      // WNOHANG returns at once and gives pid_ only once the server has exited. Setting pid_ to -1
      // keeps the destructor from signalling a process that has already been reaped.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("the update server ended at start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the update server wrote no port");
  }
  ~ServerProcess() {
    // Terminates and reaps the server. This runs when DownloadFigures returns, before main removes
    // the scratch folder the server serves from.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and wait for the same pid a second time.
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& BaseUrl() const { return baseUrl_; }

 private:
  pid_t pid_ = -1;
  std::string baseUrl_;
};

// Sorts a copy and takes the upper middle: {1, 2, 3, 4} gives 3. rounds is at least 1, so the
// vectors are never empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void DownloadFigures(const fs::path& scratch, int rounds) {
  const fs::path folder = scratch / "updates";
  // 128ull << 20 is 134217728 bytes; the next line writes 32 MiB the same way.
  WriteFile(folder / "files" / "large.bin", 128ull << 20);
  WriteFile(folder / "db" / "packed.xdb", 32ull << 20);
  // Only the packed database is served protected: make the list twice and keep one line of each.
  const std::string listed = ShellQuoted(folder.string()) + " --version 2.0 --date 2024-07-01";
  RunTool("make-list " + listed);
  std::ifstream plainList(folder / updateserver::kListFileName);
  std::string plainLine, dbLine;
  std::getline(plainList, dbLine);
  std::getline(plainList, plainLine);
  plainList.close();
  // --pack writes the protected copy under packed/ and rewrites the list, which is why the plain
  // line was saved first.
  RunTool("make-list " + listed + " --pack");
  std::ifstream packedList(folder / updateserver::kListFileName);
  std::getline(packedList, dbLine);
  packedList.close();
  // The final list keeps the packed database line and the plain file line, each ending in "\n".
  std::ofstream(folder / updateserver::kListFileName, std::ios::binary | std::ios::trunc) << dbLine << "\n"
                                                                                          << plainLine << "\n";
  // Counts the packed copy's size, not the 32 MiB original, so the MB/s figures use the bytes
  // actually sent.
  const uintmax_t served =
      fs::file_size(folder / "files" / "large.bin") + fs::file_size(folder / "packed" / "db" / "packed.xdb");

  // Started only after the list is final, and it lives until this function returns.
  const ServerProcess server(folder, scratch / "port");
  prefixtool::CreatePrefix(scratch / "prefix");
  prefixtool::PrefixSelection selection(scratch / "prefix");
  const fs::path installDir = scratch / "prefix" / "drive_c" / "Teskarun";
  double loadBefore[3] = {};
  getloadavg(loadBefore, 3);
  std::vector<double> wallRatios, cpuRatios, engineWalls, engineCpus, curlWalls, curlCpus;
  std::printf(
      "update run against curl, %.0f MB served (128 MiB plain, 32 MiB protected) by the update server in its own "
      "process; MB/s, wall and processor seconds, ratio = curl's time / the update run's:\n",
      served / 1e6);
  for (int round = 0; round < rounds; ++round) {
    // Each round starts from an install folder holding only the two databases and an env.conf with
    // empty values, and the update run must install both files anew.
    fs::remove_all(installDir);
    fs::create_directories(installDir / "db");
    for (const char* database : {"TeskarunVersion.xdb", "TeskarunConf.xdb"})
      fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / database, installDir / "db" / database);
    std::ofstream(installDir / "env.conf")
        << "CHECK = \"\"\r\nENGINE_VER = \"\"\r\nINIT = \"\"\r\nOPTION = \"\"\r\n"
           "OriginalWallpaper = \"\"\r\nPROG_VER = \"\"\r\nSTART = \"\"\r\nWallpaper = \"\"";
    // curl's output files are removed as well, so both sides write new files.
    fs::remove(scratch / "c1");
    fs::remove(scratch / "c2");
    // Both sides write into files that do not exist yet, with nothing of the other's waiting to be
    // written back.
    sync();
    CEnvConfig config("C:\\Teskarun\\env.conf");
    Recorder sink;
    update::UpdateRun engine({.installDir = "C:\\Teskarun", .listUrl = server.BaseUrl() + "version_list.txt"}, config);
    // RUSAGE_SELF covers every thread of this process, so the update run's own threads count,
    // while the server's process does not.
    const double engineCpuStart = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    engine.Run({}, sink);
    const double engineSeconds = Seconds(Clock::now() - start);
    const double engineCpu = CpuSeconds(RUSAGE_SELF) - engineCpuStart;
    // Stops a run that failed or installed less from being reported as a fast one.
    if (sink.summary.installed.size() != 2) throw std::runtime_error("the update run did not install both files");
    // Flushes what the update run wrote, so that writeback does not fall inside curl's timing.
    sync();

    // The second curl runs only if the first succeeds. It fetches the packed bytes as they are
    // served, without unpacking or an MD5 check.
    const std::string curl = "curl -s -o " + ShellQuoted((scratch / "c1").string()) + " " + server.BaseUrl() +
                             "files/large.bin && curl -s -o " + ShellQuoted((scratch / "c2").string()) + " " +
                             server.BaseUrl() + "packed/db/packed.xdb";
    // std::system waits for the shell, so the shell and both curls are reaped and counted here.
    // The server is not waited for until its destructor runs, so its time is not included.
    const double curlCpuStart = CpuSeconds(RUSAGE_CHILDREN);
    const auto curlStart = Clock::now();
    if (std::system(curl.c_str()) != 0) throw std::runtime_error("curl failed");
    const double curlSeconds = Seconds(Clock::now() - curlStart);
    const double curlCpu = CpuSeconds(RUSAGE_CHILDREN) - curlCpuStart;
    engineWalls.push_back(engineSeconds);
    engineCpus.push_back(engineCpu);
    curlWalls.push_back(curlSeconds);
    curlCpus.push_back(curlCpu);
    // A ratio above 1 means the update run was faster: curl at 2.0 s against 1.6 s gives 1.25x.
    wallRatios.push_back(curlSeconds / engineSeconds);
    cpuRatios.push_back(curlCpu / engineCpu);
    std::printf(
        "  round %d: update run %.0f (%.2f s, %.2f s processor), curl %.0f (%.2f s, %.2f s processor): %.2fx curl, "
        "%.2fx in processor time\n",
        round + 1, served / 1e6 / engineSeconds, engineSeconds, engineCpu, served / 1e6 / curlSeconds, curlSeconds,
        curlCpu, wallRatios.back(), cpuRatios.back());
  }
  double loadAfter[3] = {};
  getloadavg(loadAfter, 3);
  std::printf(
      "median of %d rounds: update run %.2f s (%.2f s processor), curl %.2f s (%.2f s processor); the update run at "
      "%.2fx curl's speed, %.2fx in processor time; load average %.2f before, %.2f after\n",
      rounds, Median(engineWalls), Median(engineCpus), Median(curlWalls), Median(curlCpus), Median(wallRatios),
      Median(cpuRatios), loadBefore[0], loadAfter[0]);
}

}  // namespace

int main(int argc, char** argv) {
  // Parse errors in the options exit with 2 before anything is created.
  int rounds = kRuns;
  try {
    common::CommandLine line(false);
    line.Valued("--rounds", "a number");
    bench::ReadOptions(line, argc, argv, "usage: bench_update [--rounds N]");
    // 0 or a negative count becomes 1, so every median has a value.
    if (const auto count = bench::Number(line, "--rounds")) rounds = std::max(1, *count);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_update: %s\n", error.what());
    return 2;
  }
  // A steady-clock tick count in the name gives runs started at different moments different
  // folders.
  const fs::path scratch =
      fs::temp_directory_path() / ("teskar-bench-update-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(scratch);
  int code = 0;
  // A failure in either figure exits with 1, and the scratch folder is removed either way.
  try {
    ParseFigures();
    DownloadFigures(scratch, rounds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_update: %s\n", error.what());
    code = 1;
  }
  fs::remove_all(scratch);
  return code;
}
