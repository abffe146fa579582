// The system report's look-ups of bare file names along the Path, with 1,000, 10,000 and 100,000
// files in system32, beside `ls -f` of that folder: the autostart points' section as the report
// collects it (its Run values name 60 programs by bare name: a third in system32, a third in the
// Windows folder, a third nowhere), the 60 look-ups alone, and the same look-ups made as they were
// before each folder was listed once: a listing of each Path folder for each name.
//
//   bench_report [--repeats R] [--work DIR] [--keep]
//
// Each figure is the median of R rounds (default 3). The machine may be shared: the load average
// is printed at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "surveyor/report/autostart_points.h"
#include "surveyor/report/file_records.h"
#include "tests/support/shell_quoted.h"
#include "tools/teskarun-prefix/prefix_creator.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuoted;

constexpr int kNamesPerPlace = 20;
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Work>
double Timed(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 3;
  bool keep = false;
  fs::path work = "/tmp/teskar-report-bench";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--keep")
      keep = true;
    else if (argument == "--repeats" && i + 1 < argc)
      repeats = std::max(1, std::atoi(argv[++i]));
    else if (argument == "--work" && i + 1 < argc)
      work = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_report [--repeats R] [--work DIR] [--keep]\n");
      return 1;
    }
  }
  try {
    fs::remove_all(work);
    prefixtool::CreatePrefix(work / "prefix");
    prefixtool::PrefixSelection selection(work / "prefix");
    const fs::path system32 = *platform::toHostPath("C:\\windows\\system32");
    const fs::path windows = *platform::toHostPath("C:\\windows");
    std::vector<std::string> names;
    for (int n = 0; n < kNamesPerPlace; ++n) {
      std::ofstream(system32 / ("inside" + std::to_string(n) + ".exe"));
      std::ofstream(windows / ("beside" + std::to_string(n) + ".exe"));
      names.push_back("inside" + std::to_string(n));
      names.push_back("beside" + std::to_string(n) + ".exe");
      names.push_back("nowhere" + std::to_string(n));
    }
    for (size_t n = 0; n < names.size(); ++n)
      platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, kRunKey, "entry" + std::to_string(n), names[n]);

    const std::vector<std::string> pathFolders = {"C:\\windows\\system32", "C:\\windows"};
    std::printf("%-10s %10s %12s %16s %13s %14s\n", "system32", "ls -f s", "look-ups s", "listing each s",
                "autostart s", "against ls -f");
    int filled = 0;
    for (const int files : {1000, 10000, 100000}) {
      for (; filled < files; ++filled) std::ofstream(system32 / ("filler" + std::to_string(filled) + ".dll"));
      std::vector<double> listing, lookups, perName, section;
      for (int round = 0; round < repeats; ++round) {
        listing.push_back(
            Timed([&] { std::system(("ls -f " + ShellQuoted(system32.string()) + " >/dev/null").c_str()); }));
        lookups.push_back(Timed([&] {
          const report::FileRecordFinder finder = report::FileRecordFinder::ForMachine();
          for (const std::string& name : names) finder.Find(name);
        }));
        perName.push_back(Timed([&] {
          for (const std::string& name : names) {
            const std::string leaf = name.find(".exe") == std::string::npos ? name + ".*" : name;
            for (const std::string& folder : pathFolders)
              if (!platform::findFiles(folder + "\\" + leaf).empty()) break;
          }
        }));
        section.push_back(Timed([&] {
          std::string text;
          size_t records = 0;
          report::CollectAutostartPoints(report::FileRecordFinder::ForMachine(), {}, text, records,
                                         [](const std::string&) {});
        }));
      }
      std::printf("%-10d %10.3f %12.3f %16.3f %13.3f %13.1fx\n", files, Median(listing), Median(lookups),
                  Median(perName), Median(section), Median(section) / Median(listing));
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\nmedian of %d rounds; load average at the end %.2f %.2f %.2f; %u processors\n", repeats, load[0],
                load[1], load[2], std::thread::hardware_concurrency());
    if (!keep) fs::remove_all(work);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_report: %s\n", error.what());
    return 1;
  }
}
