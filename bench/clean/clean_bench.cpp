// The disk cleaner's scan on a generated machine, against find over the same tree, and against
// bleachbit's preview for the temporary folders: wall time, processor time and files per second.
//
//   bench_clean [--files N] [--repeats R] [--keep] [--work DIR]
//
// Two machines are generated under DIR (default /tmp/teskar-clean-bench): one of N files (default
// 200,000) spread over the temporary folders, ordinary folders with log files, and the folders the
// cleaner never enters; and one holding only its temporary folders' files, for the comparison with
// bleachbit (a cleaner description of the same three folders; skipped when bleachbit is missing).
// Each figure is the best of R rounds (default 3); the tree stays in the page cache between rounds,
// so the figures are those of a warm disk. Removed at the end unless --keep.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_command_line.h"
#include "tests/support/shell_quoted.h"
#include "tools/teskarun-prefix/prefix_creator.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuoted;

struct Settings {
  int files = 200000;
  int repeats = 3;
  bool keep = false;
  fs::path work = "/tmp/teskar-clean-bench";
};

// Where the files of a generated machine go, below drive_c, and each place's share of them.
struct Place {
  std::string folder;  // "%USER%" is the profile's name
  int share;           // per thousand
  bool junk;           // a temporary folder: every file is listed
};
const std::vector<Place> kPlaces = {
    {"windows/temp", 60, true},
    {"users/%USER%/AppData/Local/Temp", 60, true},
    {"users/%USER%/AppData/Local/Microsoft/Windows/INetCache/Content.IE5", 80, true},
    {"Games", 150, false},
    {"Data/projects", 250, false},
    {"users/%USER%/Documents", 150, false},
    {"Program Files/Big Suite", 100, false},            // never entered
    {"users/%USER%/AppData/Roaming/Mail", 100, false},  // never entered
    {"windows/system32/drivers/store", 50, false},      // never entered
};
const char* const kExtensions[] = {".log", ".txt", ".dat", ".tmp", ".htm", ".jpg", ".ini", ".cfg"};
constexpr int kFilesPerFolder = 200;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Writes the files of the places (junkOnly: only the temporary folders) into a fresh machine.
// The number of files written; the temporary folders' host paths in *junkFolders.
int Generate(const fs::path& prefix, int files, bool junkOnly, std::vector<fs::path>* junkFolders) {
  prefixtool::CreatePrefix(prefix, {.userName = "bench"});
  std::mt19937 random(20240520);
  std::uniform_int_distribution<int> size(0, 2048), extension(0, std::size(kExtensions) - 1);
  const std::string filler(2048, 'x');
  int written = 0;
  int junkShare = 0;
  for (const Place& place : kPlaces) junkShare += place.junk ? place.share : 0;
  for (const Place& place : kPlaces) {
    if (junkOnly && !place.junk) continue;
    const fs::path base = prefix / "drive_c" / Replace(place.folder, "%USER%", "bench");
    if (place.junk) junkFolders->push_back(base);
    const int count = int(int64_t(files) * place.share / (junkOnly ? junkShare : 1000));
    for (int i = 0; i < count; ++i) {
      const fs::path folder = base / ("f" + std::to_string(i / kFilesPerFolder));
      if (i % kFilesPerFolder == 0) fs::create_directories(folder);
      std::ofstream(folder / ("file" + std::to_string(i) + kExtensions[extension(random)]), std::ios::binary)
          .write(filler.data(), size(random));
      ++written;
    }
  }
  // The temporary folders themselves, not their generated subfolders.
  for (fs::path& folder : *junkFolders) folder = folder.filename() == "Content.IE5" ? folder.parent_path() : folder;
  std::sort(junkFolders->begin(), junkFolders->end());
  junkFolders->erase(std::unique(junkFolders->begin(), junkFolders->end()), junkFolders->end());
  return written;
}

struct Timed {
  double seconds = 0;     // wall
  double cpuSeconds = 0;  // user and system
  int exitCode = -1;
  long lines = 0;
};

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the command with its output in a file; counts the lines holding mark.
Timed RunTimed(const std::string& command, const fs::path& output, const std::string& mark) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = ChildrenCpuSeconds();
  const int status = std::system((command + " >" + ShellQuoted(output.string()) + " 2>&1").c_str());
  Timed timed;
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timed.cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
  timed.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.find(mark) != std::string::npos) ++timed.lines;
  return timed;
}

void Keep(Timed& best, const Timed& run) {
  if (best.exitCode < 0 || run.seconds < best.seconds) best = run;
}

void Report(const char* name, const Timed& timed, int files) {
  std::printf("%-46s %8.2f s %10.0f files/s %8.2f s   exit %d, %ld lines\n", name, timed.seconds, files / timed.seconds,
              timed.cpuSeconds, timed.exitCode, timed.lines);
}

void Ratio(const char* name, const Timed& own, const Timed& peer) {
  std::printf("  %-40s wall %6.2f   processor %6.2f\n", name, own.seconds / peer.seconds,
              own.cpuSeconds / peer.cpuSeconds);
}

// A cleaner description for bleachbit that previews every file below the folders.
void WriteBleachbitCleaner(const fs::path& home, const std::vector<fs::path>& folders) {
  const fs::path cleaners = home / ".config" / "bleachbit" / "cleaners";
  fs::create_directories(cleaners);
  std::ofstream xml(cleaners / "teskarbench.xml");
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cleaner id=\"teskarbench\">\n  <label>Bench</label>\n"
         "  <option id=\"temp\">\n    <label>Temporary folders</label>\n    <description>bench</description>\n";
  for (const fs::path& folder : folders)
    xml << "    <action command=\"delete\" search=\"walk.files\" path=\"" << folder.string() << "\"/>\n";
  xml << "  </option>\n</cleaner>\n";
}

// The usage, also the whole message of a wrong command line.
constexpr const char* kUsage = "usage: bench_clean [--files N] [--repeats R] [--keep] [--work DIR]";

Settings ParseSettings(int argc, char** argv) {
  common::CommandLine line(false);
  line.Flag("--keep");
  line.Valued("--files", "a number").Valued("--repeats", "a number").Valued("--work", "a folder");
  bench::ReadOptions(line, argc, argv, kUsage);
  Settings settings;
  settings.keep = line.Has("--keep");
  if (const auto count = bench::Number(line, "--files")) settings.files = std::max(1000, *count);
  if (const auto count = bench::Number(line, "--repeats")) settings.repeats = std::max(1, *count);
  if (const auto folder = line.Value("--work")) settings.work = *folder;
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings settings = ParseSettings(argc, argv);
    fs::remove_all(settings.work);
    fs::create_directories(settings.work);
    const fs::path whole = settings.work / "machine", temporary = settings.work / "temporary-only",
                   output = settings.work / "output", home = settings.work / "home";

    const auto generation = std::chrono::steady_clock::now();
    std::vector<fs::path> wholeJunk, junkFolders;
    const int files = Generate(whole, settings.files, false, &wholeJunk);
    const int junkFiles = Generate(temporary, settings.files * 200 / 1000, true, &junkFolders);
    std::printf(
        "machines: %d files (%d in temporary folders), and %d files in temporary folders only (%.1f s to generate)\n",
        files, files * 200 / 1000, junkFiles,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - generation).count());

    const std::string tool = ShellQuoted(CLEAN_TOOL) + " --preview --disk";
    const std::string onWhole = "WINEPREFIX=" + ShellQuoted(whole.string()) + " ";
    const std::string onTemporary = "WINEPREFIX=" + ShellQuoted(temporary.string()) + " ";
    const std::string find = "find " + ShellQuoted((whole / "drive_c").string()) + " -type f -printf '%s %p\\n'";
    const bool haveBleachbit = std::system("command -v bleachbit >/dev/null 2>&1") == 0;
    if (haveBleachbit) WriteBleachbitCleaner(home, junkFolders);
    const std::string bleachbit = "HOME=" + ShellQuoted(home.string()) + " bleachbit --preview teskarbench.temp";

    Timed ownWhole, findWhole, ownTemporary, peerTemporary;
    for (int round = 0; round < settings.repeats; ++round) {
      Keep(ownWhole, RunTimed(onWhole + tool, output, "disk\t"));
      Keep(findWhole, RunTimed(find, output, "/"));
      Keep(ownTemporary, RunTimed(onTemporary + tool, output, "disk\t"));
      if (haveBleachbit) Keep(peerTemporary, RunTimed(bleachbit, output, "/"));
    }

    std::printf("\n%-46s %10s %16s %10s\n", "", "wall", "rate", "processor");
    Report("teskarun-clean --preview --disk, whole machine", ownWhole, files);
    Report("find -type f -printf, same drive", findWhole, files);
    Report("teskarun-clean --preview --disk, temporary", ownTemporary, junkFiles);
    if (haveBleachbit)
      Report("bleachbit --preview, same temporary folders", peerTemporary, junkFiles);
    else
      std::printf("bleachbit is not installed: no comparison for the temporary folders\n");
    std::printf("\nratios (teskarun-clean time / peer time; below 1: teskarun-clean faster)\n");
    Ratio("whole machine against find", ownWhole, findWhole);
    if (haveBleachbit) Ratio("temporary folders against bleachbit", ownTemporary, peerTemporary);

    if (!settings.keep) fs::remove_all(settings.work);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_clean: %s\n", error.what());
    return 1;
  }
}
