// Figures of the live updater:
//  - parsing a version list of 20,000 lines and selecting against 20,000 installed entries;
//  - one update run that downloads and installs a 128 MiB plain file and a 32 MiB protected one
//    (unpacked and MD5-checked) from the local update server on 127.0.0.1, against curl fetching the
//    same two files to disk, run after run on the same server: each round's two figures side by side
//    with their ratio, then the median ratio and the load average (the machine may be shared).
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

#include "common/env_config/EnvConfig.h"
#include "refresher/update/update.h"
#include "tools/teskarun-prefix/prefix_creator.h"
#include "tools/teskarun-update-server/http_service.h"
#include "tools/teskarun-update-server/update_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr int kListLines = 20000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void WriteFile(const fs::path& path, uintmax_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  uint64_t state = size;
  for (uintmax_t written = 0; written < size; written += block.size()) {
    for (size_t i = 0; i < block.size(); i += 8)
      *reinterpret_cast<uint64_t*>(&block[i]) = state = state * 6364136223846793005ull + 1;
    out.write(block.data(), static_cast<std::streamsize>(std::min<uintmax_t>(block.size(), size - written)));
  }
}

void ParseFigures() {
  std::string list;
  update::InstalledVersions installed;
  for (int i = 0; i < kListLines; ++i) {
    const std::string name = "module" + std::to_string(i) + ".dll";
    list += name + ";" + std::to_string(1000 + i) + ";2024-07-01;2.0." + std::to_string(i) +
            ";FILE;9E107D9D372BB6826BD81D3542A419D6;http://127.0.0.1/files/" + name +
            ";;comment;1.5/24.07.01;0;20240701\r\n";
    installed[name] = {
        .fname = name, .fdate = "2024-07-01", .fver = "2.0." + std::to_string(i - i % 2), .fsize = 1000 + i};
  }
  double best = 1e9;
  size_t selected = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    const auto entries = update::ParseVersionList(list);
    selected = update::SelectUpdateSet(entries, installed).size();
    best = std::min(best, Seconds(Clock::now() - start));
  }
  std::printf("version list: %d lines (%.1f MB) parsed and %zu selected in %.1f ms\n", kListLines, list.size() / 1e6,
              selected, best * 1e3);
}

struct Recorder final : update::UpdateSink {
  void Finished(const update::UpdateSummary& s) override { summary = s; }
  update::UpdateSummary summary;
};

void DownloadFigures(const fs::path& scratch) {
  const fs::path folder = scratch / "updates";
  WriteFile(folder / "files" / "large.bin", 128ull << 20);
  WriteFile(folder / "db" / "packed.xdb", 32ull << 20);
  // Only the packed database is served protected: make the list twice and keep one line of each.
  updateserver::MakeVersionList(folder, {.version = "2.0", .date = "2024-07-01"}, nullptr);
  std::ifstream plainList(folder / updateserver::kListFileName);
  std::string plainLine, dbLine;
  std::getline(plainList, dbLine);
  std::getline(plainList, plainLine);
  plainList.close();
  updateserver::MakeVersionList(folder, {.version = "2.0", .date = "2024-07-01", .pack = true}, nullptr);
  std::ifstream packedList(folder / updateserver::kListFileName);
  std::getline(packedList, dbLine);
  packedList.close();
  std::ofstream(folder / updateserver::kListFileName, std::ios::binary | std::ios::trunc) << dbLine << "\n"
                                                                                          << plainLine << "\n";
  const uintmax_t served =
      fs::file_size(folder / "files" / "large.bin") + fs::file_size(folder / "packed" / "db" / "packed.xdb");

  updateserver::UpdateHttpService server({.folder = folder});
  std::jthread serving([&server] { server.Run(); });
  // Stopped before the thread is joined, also when a figure fails.
  struct StopAtEnd {
    updateserver::UpdateHttpService& server;
    ~StopAtEnd() { server.Stop(); }
  } stopAtEnd{server};

  prefixtool::CreatePrefix(scratch / "prefix");
  prefixtool::PrefixSelection selection(scratch / "prefix");
  const fs::path installDir = scratch / "prefix" / "drive_c" / "Teskarun";
  double loadBefore[3] = {};
  getloadavg(loadBefore, 3);
  std::vector<double> ratios;
  std::printf("update run against curl, %.0f MB served (128 MiB plain, 32 MiB protected), MB/s:\n", served / 1e6);
  for (int run = 0; run < kRuns; ++run) {
    fs::remove_all(installDir);
    fs::create_directories(installDir / "db");
    for (const char* database : {"TeskarunVersion.xdb", "TeskarunConf.xdb"})
      fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / database, installDir / "db" / database);
    std::ofstream(installDir / "env.conf")
        << "CHECK = \"\"\r\nENGINE_VER = \"\"\r\nINIT = \"\"\r\nOPTION = \"\"\r\n"
           "OriginalWallpaper = \"\"\r\nPROG_VER = \"\"\r\nSTART = \"\"\r\nWallpaper = \"\"";
    CEnvConfig config("C:\\Teskarun\\env.conf");
    Recorder sink;
    update::UpdateRun engine({.installDir = "C:\\Teskarun", .listUrl = server.BaseUrl() + "version_list.txt"}, config);
    const auto start = Clock::now();
    engine.Run({}, sink);
    const double engineSeconds = Seconds(Clock::now() - start);
    if (sink.summary.installed.size() != 2) throw std::runtime_error("the update run did not install both files");

    const auto curlStart = Clock::now();
    const std::string curl = "curl -s -o " + (scratch / "c1").string() + " " + server.BaseUrl() +
                             "files/large.bin && curl -s -o " + (scratch / "c2").string() + " " + server.BaseUrl() +
                             "packed/db/packed.xdb";
    if (std::system(curl.c_str()) != 0) throw std::runtime_error("curl failed");
    const double curlSeconds = Seconds(Clock::now() - curlStart);
    ratios.push_back(curlSeconds / engineSeconds);
    std::printf("  round %d: update run %.0f (%.2f s), curl %.0f (%.2f s): %.2fx curl\n", run + 1,
                served / 1e6 / engineSeconds, engineSeconds, served / 1e6 / curlSeconds, curlSeconds, ratios.back());
  }
  std::sort(ratios.begin(), ratios.end());
  double loadAfter[3] = {};
  getloadavg(loadAfter, 3);
  std::printf("median: the update run at %.2fx curl's speed; load average %.2f before, %.2f after\n",
              ratios[ratios.size() / 2], loadBefore[0], loadAfter[0]);
}

}  // namespace

int main() {
  const fs::path scratch =
      fs::temp_directory_path() / ("teskar-bench-update-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(scratch);
  int code = 0;
  try {
    ParseFigures();
    DownloadFigures(scratch);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_update: %s\n", error.what());
    code = 1;
  }
  fs::remove_all(scratch);
  return code;
}
