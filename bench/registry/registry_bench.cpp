// Figures of the registry layer on a scratch prefix (WINEPREFIX is pointed at a temporary folder):
//   - 1,000 changes in one batch and their save on a fresh Wine system.reg, and changes saved one
//     by one on the same hive;
//   - regedit.exe importing one value into hives of about 3, 30 and 100 MB (copies of the fresh
//     hive's keys): wall time and peak memory of the process;
//   - a 20 MB hive parsed and written in memory, loaded from its file through the registry calls,
//     and saved again after one change (lock, write to a temporary file, rename);
//   - ExportRegistryKey of a tree of 1,000 keys with 100 values each, in values per second.
//
//   bench_registry [--quick] [--regedit PROGRAM] [--keep-hives DIR]
//     --quick: the import into the 3 and 30 MB hives only; --regedit: another build's regedit.exe
//     (the one before a change, say) timed beside this build's; --keep-hives: the grown hives are
//     left in DIR
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/registry/registry_export_file.h"
#include "platform/hive.h"
#include "platform/hive_text.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kHiveBytes = 20 * 1000 * 1000;
constexpr int kExportKeys = 1000;
constexpr int kValuesPerKey = 100;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A hive shaped like a real one: keys with strings (some escaped or non-ASCII), numbers and binary data.
std::string bigHiveText() {
  platform::hive::Hive hive(u"REGISTRY\\Machine");
  const uint64_t time = platform::hive::currentFileTime();
  std::string text;
  for (int group = 0; text.size() < kHiveBytes; ++group) {
    platform::hive::Key* parent = hive.root()
                                      .addSubkey(u"Software", time)
                                      ->addSubkey(platform::hive::toUtf16("Vendor " + std::to_string(group)), time);
    for (int k = 0; k < 200; ++k) {
      platform::hive::Key* key = parent->addSubkey(platform::hive::toUtf16("Component\\x" + std::to_string(k)), time);
      for (int v = 0; v < 10; ++v) {
        const std::u16string path =
            platform::hive::toUtf16("C:\\Program Files\\Vendor\\\"" + std::to_string(v) + "\".dll");
        std::vector<uint8_t> data = platform::hive::bytesOfUnits(path + u"\xd55c");
        data.insert(data.end(), {0, 0});
        key->setValue(platform::hive::toUtf16("Path" + std::to_string(v)), platform::REG_SZ, data);
        key->setValue(platform::hive::toUtf16("Flags" + std::to_string(v)), platform::REG_DWORD, {1, 0, 0, 0});
      }
      key->setValue(u"Blob", platform::REG_BINARY, std::vector<uint8_t>(120, 0xab));
    }
    if (group % 10 == 9) text = hive.save();
  }
  return hive.save();
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fresh hive with its keys copied again below Software\Copy N until the text reaches the size,
// written as the registry writes it (keys in registry order).
std::string grownHive(const std::string& fresh, size_t bytes) {
  const size_t firstKey = fresh.find("\n[");
  const std::string header = fresh.substr(0, firstKey), blocks = fresh.substr(firstKey);
  std::string text = fresh;
  for (int copy = 0; text.size() < bytes; ++copy) {
    const std::string prefix = "\n[Software\\\\Copy " + std::to_string(1000 + copy) + "\\\\";
    for (size_t at = 0, next; at < blocks.size(); at = next) {
      next = blocks.find("\n[", at + 1);
      if (next == std::string::npos) next = blocks.size();
      text += prefix;
      text.append(blocks, at + 2, next - at - 2);
    }
  }
  platform::hive::Hive hive;
  hive.load(std::move(text), nullptr, 0);
  return hive.save();
}

struct ChildFigures {
  double seconds = 0;
  double peakMegabytes = 0;
  int exitCode = -1;
};

// Starts the measured programs from a small process forked before the bench grows: a program forked
// from the bench itself would count the bench's memory in its peak until it runs its own code.
class Launcher {
 public:
  Launcher() {
    int toLauncher[2], fromLauncher[2];
    if (pipe(toLauncher) != 0 || pipe(fromLauncher) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(toLauncher[1]);
      close(fromLauncher[0]);
      serve(toLauncher[0], fromLauncher[1]);
      _exit(0);
    }
    close(toLauncher[0]);
    close(fromLauncher[1]);
    requests_ = fdopen(toLauncher[1], "w");
    answers_ = fdopen(fromLauncher[0], "r");
  }
  ~Launcher() {
    std::fclose(requests_);  // the launcher ends at the end of its input
    std::fclose(answers_);
    waitpid(pid_, nullptr, 0);
  }

  // Runs the program with its arguments, its output thrown away.
  ChildFigures run(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) std::fwrite(argument.c_str(), 1, argument.size() + 1, requests_);
    std::fputc('\0', requests_);
    std::fflush(requests_);
    ChildFigures figures;
    if (std::fread(&figures, sizeof figures, 1, answers_) != 1) figures.exitCode = -1;
    return figures;
  }

 private:
  static void serve(int requests, int answers) {
    FILE* in = fdopen(requests, "r");
    for (;;) {
      std::vector<std::string> arguments;
      std::string argument;
      int c;
      while ((c = std::fgetc(in)) != EOF) {
        if (c != 0) {
          argument.push_back(static_cast<char>(c));
        } else if (argument.empty()) {
          break;
        } else {
          arguments.push_back(std::move(argument));
          argument.clear();
        }
      }
      if (c == EOF) return;
      const auto start = Clock::now();
      const pid_t child = fork();
      if (child == 0) {
        std::vector<char*> argv;
        for (std::string& one : arguments) argv.push_back(one.data());
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        execv(argv[0], argv.data());
        _exit(127);
      }
      int status = 0;
      rusage usage{};
      wait4(child, &status, 0, &usage);
      const ChildFigures figures{millisecondsSince(start) / 1000, usage.ru_maxrss / 1024.0,
                                 WIFEXITED(status) ? WEXITSTATUS(status) : -1};
      if (write(answers, &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) return;
    }
  }

  pid_t pid_;
  FILE* requests_;
  FILE* answers_;
};

void benchChanges(const fs::path& prefix, const std::string& fresh) {
  std::ofstream(prefix / "system.reg", std::ios::binary) << fresh;
  auto start = Clock::now();
  long failed = 0;
  {
    platform::RegistryBatch batch;
    for (int i = 0; i < 1000; ++i)
      failed |= platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, "Software\\Bench\\Key" + std::to_string(i / 10),
                                         "Value" + std::to_string(i), "C:\\data\\" + std::to_string(i));
    failed |= batch.Commit();
  }
  const double batchedMs = millisecondsSince(start);
  constexpr int kSingleChanges = 100;
  start = Clock::now();
  for (int i = 0; i < kSingleChanges; ++i)
    failed |= platform::RegWriteDword(platform::HKEY_LOCAL_MACHINE, "Software\\Bench\\Single",
                                      "Value" + std::to_string(i), i);
  const double singleMs = millisecondsSince(start);
  std::printf(
      "fresh Wine hive (%.2f MB): 1,000 changes in one batch, saved: %.0f ms%s; %d changes saved one by one: "
      "%.0f ms (%.1f ms each)\n",
      fresh.size() / 1e6, batchedMs, failed ? " (FAILED)" : "", kSingleChanges, singleMs, singleMs / kSingleChanges);
}

struct Settings {
  bool quick = false;
  std::string baselineRegedit;  // empty: none
  fs::path keptHives;           // empty: none kept
};

// Each size: this build's regedit.exe (and the baseline's, taking turns at going first) importing
// one value into a fresh copy of the hive, three rounds, the median of each.
void benchImports(Launcher& launcher, const fs::path& prefix, const std::string& fresh, const Settings& settings) {
  const fs::path importFile = prefix / "one-value.reg";
  std::ofstream(importFile, std::ios::binary)
      << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Bench]\r\n\"One\"=\"value\"\r\n";
  std::vector<std::pair<std::string, std::string>> programs = {{"this build", REGEDIT_TOOL}};
  if (!settings.baselineRegedit.empty()) programs.push_back({"baseline", settings.baselineRegedit});
  for (const size_t megabytes : {size_t{3}, size_t{30}, size_t{100}}) {
    if (settings.quick && megabytes > 30) break;
    const std::string hive = grownHive(fresh, megabytes * 1000 * 1000);
    if (!settings.keptHives.empty()) {
      fs::create_directories(settings.keptHives);
      std::ofstream(settings.keptHives / ("system-" + std::to_string(megabytes) + "MB.reg"), std::ios::binary) << hive;
    }
    std::vector<std::vector<ChildFigures>> rounds(programs.size());
    bool sound = true;
    for (int round = 0; round < 3; ++round) {
      for (size_t turn = 0; turn < programs.size(); ++turn) {
        const size_t which = (turn + round) % programs.size();
        std::ofstream(prefix / "system.reg", std::ios::binary | std::ios::trunc) << hive;
        rounds[which].push_back(launcher.run({programs[which].second, "/s", importFile.string()}));
        sound = sound && rounds[which].back().exitCode == 0 &&
                readFile(prefix / "system.reg").find("\"One\"=\"value\"") != std::string::npos;
      }
    }
    std::printf("regedit.exe /s, one value into a hive of %.1f MB:", hive.size() / 1e6);
    for (size_t which = 0; which < programs.size(); ++which) {
      auto& figures = rounds[which];
      std::sort(figures.begin(), figures.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
      double peak = 0;
      for (const ChildFigures& one : figures) peak = std::max(peak, one.peakMegabytes);
      std::printf("%s %s %.3f s, peak %.1f MiB", which ? ";" : "", programs[which].first.c_str(), figures[1].seconds,
                  peak);
    }
    std::printf("%s\n", sound ? "" : " (FAILED)");
  }
}

Settings parseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--quick")
      settings.quick = true;
    else if (argument == "--regedit" && i + 1 < argc)
      settings.baselineRegedit = argv[++i];
    else if (argument == "--keep-hives" && i + 1 < argc)
      settings.keptHives = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_registry [--quick] [--regedit PROGRAM] [--keep-hives DIR]\n");
      std::exit(2);
    }
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = parseSettings(argc, argv);
  const fs::path prefix =
      fs::temp_directory_path() / ("registry-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(prefix);
  setenv("WINEPREFIX", prefix.c_str(), 1);
  Launcher launcher;
  const std::string fresh = readFile(WINE_SYSTEM_HIVE);
  benchChanges(prefix, fresh);
  benchImports(launcher, prefix, fresh, settings);
  fs::remove(prefix / "system.reg");

  const std::string text = bigHiveText();
  auto start = Clock::now();
  platform::hive::Hive parsed;
  parsed.load(text, nullptr, 0);
  const std::vector<platform::hive::Value>& parsedValues = parsed.root()
                                                               .findSubkey(u"Software")
                                                               ->findSubkey(u"Vendor 0")
                                                               ->findSubkey(u"Component")
                                                               ->findSubkey(u"x0")
                                                               ->values();
  const double parseMs = millisecondsSince(start);
  start = Clock::now();
  const std::string written = parsed.save();
  const double writeMs = millisecondsSince(start);
  std::printf("hive of %.1f MB: parse %.0f ms, write %.0f ms (in memory, %s, %zu values in the first key)\n",
              text.size() / 1e6, parseMs, writeMs, written == text ? "identical" : "DIFFERENT", parsedValues.size());

  std::ofstream(prefix / "system.reg", std::ios::binary) << text;
  start = Clock::now();
  const auto flags =
      platform::RegReadDword(platform::HKEY_LOCAL_MACHINE, "Software\\Vendor 0\\Component\\x0", "Flags0");
  const double loadMs = millisecondsSince(start);
  start = Clock::now();
  const long saved =
      platform::RegWriteDword(platform::HKEY_LOCAL_MACHINE, "Software\\Vendor 0\\Component\\x0", "Flags0", 2);
  const double saveMs = millisecondsSince(start);
  std::printf("registry calls: first read (loads the file) %.0f ms%s, one change saved %.0f ms%s\n", loadMs,
              flags == 1u ? "" : " (WRONG VALUE)", saveMs, saved == 0 ? "" : " (FAILED)");

  {
    platform::RegistryBatch batch;
    for (int k = 0; k < kExportKeys; ++k)
      for (int v = 0; v < kValuesPerKey; ++v)
        platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\Bench\\Key" + std::to_string(k),
                                 "Value" + std::to_string(v), "C:\\data\\\"" + std::to_string(v) + "\"");
  }
  const fs::path exportFile = prefix / "export.reg";
  start = Clock::now();
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\Bench", exportFile.string(), "");
  const double exportMs = millisecondsSince(start);
  const int values = kExportKeys * kValuesPerKey;
  std::printf("ExportRegistryKey: %d values in %.0f ms = %.0f values/s (%.1f MB written)\n", values, exportMs,
              values / (exportMs / 1000), fs::file_size(exportFile) / 1e6);
  fs::remove_all(prefix);
  return 0;
}
