// The processes of a live Wine prefix as the suite sees them, and the scan's process phase on them.
// Run by run-wine-processes.sh while a 32-bit and a 64-bit notepad run in $WINEPREFIX; not a test of
// the build (it needs Wine installed), a check beside the benchmarks.
//
//   bench_wine_processes WORK
//
// Waits for both notepads (up to two minutes), prints every process of the prefix with its word
// size, image path and the modules the scan would read, then installs the suite in WORK\install
// with one signature, the digest of the prefix's C:\windows\syswow64\notepad.exe, and runs
// teskarun-scan: the 32-bit notepad must be reported as that file and ended, the 64-bit one must
// keep running. Exit status 0 when all of that holds, 1 when some of it does not, 2 on an error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/protected_db/protected_db.h"
#include "platform/machine_bounds.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/processes.h"
#include "platform/windows_path.h"
#include "tests/support/shell_quoted.h"
#include "tunedesk/virus/virus.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSystemNotepad = "C:\\windows\\system32\\notepad.exe";
constexpr const char* kWowNotepad = "C:\\windows\\syswow64\\notepad.exe";

int failures = 0;

void Check(bool holds, const std::string& what) {
  std::printf("%s: %s\n", holds ? "yes" : "NO ", what.c_str());
  if (!holds) ++failures;
}

bool IsNotepad(const platform::ProcessEntry& process) {
  return platform::asciiLowered(platform::leafName(process.imagePath)) == "notepad.exe";
}

// The notepads of the prefix by word size; pid 0 while there is none.
struct Notepads {
  int pid32 = 0, pid64 = 0;
  std::string image32, image64;
};

Notepads FindNotepads() {
  Notepads found;
  for (const platform::ProcessEntry& process : platform::listProcesses()) {
    if (!process.underWine || !IsNotepad(process)) continue;
    if (process.wineBitness == 32) found.pid32 = process.pid, found.image32 = process.imagePath;
    if (process.wineBitness == 64) found.pid64 = process.pid, found.image64 = process.imagePath;
  }
  return found;
}

void PrintProcesses() {
  for (const platform::ProcessEntry& process : platform::listProcesses()) {
    std::printf("pid %d  %s  %-2s  %s  (image %s)\n", process.pid, process.underWine ? "wine" : "host",
                process.wineBitness ? std::to_string(process.wineBitness).c_str() : "-", process.imagePath.c_str(),
                process.imageInsideMachine ? "inside the machine" : "outside the machine");
    const auto modules = platform::listModules(process.pid);
    if (!modules) continue;
    size_t inside = 0;
    std::vector<std::string> missing;  // inside the machine, yet no regular file of the prefix stands there
    for (const platform::ModuleEntry& module : *modules) {
      inside += module.insideMachine;
      const auto host = module.insideMachine ? platform::toHostPath(module.path) : std::nullopt;
      std::error_code error;
      if (module.insideMachine && (!host || !fs::is_regular_file(*host, error))) missing.push_back(module.path);
    }
    std::printf("    %zu modules, %zu inside the machine (scanned), %zu outside (never read)\n", modules->size(),
                inside, modules->size() - inside);
    for (const std::string& path : missing) std::printf("    %-40s inside, but no file of the prefix\n", path.c_str());
    // A few the bitness decides: the image and the system libraries every program loads.
    for (const platform::ModuleEntry& module : *modules) {
      const std::string name = platform::asciiLowered(platform::leafName(module.path));
      if (name == "notepad.exe" || name == "kernel32.dll" || name == "ntdll.dll" || name == "user32.dll")
        std::printf("    %-40s %s\n", module.path.c_str(), module.insideMachine ? "inside" : "outside");
    }
  }
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// InstallDir with teskarun-scan, an AV database holding one digest signature and an empty history.
void InstallSuite(const fs::path& installDir, const std::string& signature) {
  fs::create_directories(installDir / "DB");
  fs::create_directories(installDir / "db");
  fs::copy_file(SCAN_TOOL, installDir / "teskarun-scan", fs::copy_options::overwrite_existing);
  {
    common::CProtectedDB av((installDir / "DB" / "TeskarunAV01.xdb").string(), true);
    av.Database().ExecuteUpdate("CREATE TABLE virus_info (idx INTEGER, type INTEGER, mode INTEGER, signature TEXT);");
    av.Database().ExecuteUpdate("INSERT INTO virus_info VALUES (1, 4, 0, ?);", {signature});
  }
  common::CProtectedDB history((installDir / "db" / "TeskarunVirusSave.xdb").string(), true);
  history.Database().ExecuteUpdate(
      "CREATE TABLE scan_history (idx INTEGER PRIMARY KEY, time TEXT, type INTEGER, result INTEGER);"
      "CREATE TABLE deleted_file (idx INTEGER PRIMARY KEY, history_idx INTEGER, virus_name TEXT, old_path TEXT, "
      "cur_path TEXT);"
      "CREATE TABLE file_info (idx INTEGER PRIMARY KEY, path TEXT, version TEXT, size INTEGER, lwrite_time TEXT);");
}

bool Running(int pid) { return platform::findProcess(pid).has_value(); }

int Run(const fs::path& work) {
  if (const std::string missing = platform::missingPrefixText(); !missing.empty()) {
    std::cerr << "bench_wine_processes: " << missing << '\n';
    return 2;
  }
  std::printf("prefix %s\n", platform::prefixRoot().string().c_str());

  Notepads notepads;
  for (int wait = 0; wait < 240; ++wait) {
    notepads = FindNotepads();
    if (notepads.pid32 && notepads.pid64) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  PrintProcesses();
  std::printf("\n");
  Check(notepads.pid32 != 0, "a 32-bit notepad runs (pid " + std::to_string(notepads.pid32) + ")");
  Check(notepads.pid64 != 0, "a 64-bit notepad runs (pid " + std::to_string(notepads.pid64) + ")");
  if (!notepads.pid32 || !notepads.pid64) return 1;
  Check(notepads.image32 == kWowNotepad,
        std::string("the 32-bit one runs ") + kWowNotepad + " (listed as " + notepads.image32 + ")");
  Check(notepads.image64 == kSystemNotepad,
        std::string("the 64-bit one runs ") + kSystemNotepad + " (listed as " + notepads.image64 + ")");

  const auto wowFile = platform::toHostPath(kWowNotepad);
  const auto systemFile = platform::toHostPath(kSystemNotepad);
  if (!wowFile || !systemFile || !fs::is_regular_file(*wowFile) || !fs::is_regular_file(*systemFile)) {
    std::cerr << "bench_wine_processes: the prefix has no notepad.exe in system32 and syswow64\n";
    return 2;
  }
  const std::string wowBytes = ReadAll(*wowFile);
  Check(wowBytes != ReadAll(*systemFile), "the two notepad.exe files of the prefix differ");

  const fs::path install = work / "install", target = work / "empty";
  fs::create_directories(target);
  InstallSuite(install, platform::asciiLowered(common::UpperHexMd5(wowBytes)) + ":" + std::to_string(wowBytes.size()) +
                            ":Bench.Notepad32");
  const fs::path output = work / "scan.out";
  using testsupport::ShellQuoted;
  const std::string command = ShellQuoted((install / "teskarun-scan").string()) + " " + ShellQuoted(target.string()) +
                              " > " + ShellQuoted(output.string()) + " 2>&1; echo \"(exit status $?)\" >> " +
                              ShellQuoted(output.string());
  std::printf("\nsignature: the digest of %s only\n$ teskarun-scan %s\n", kWowNotepad, target.string().c_str());
  if (std::system(command.c_str()) != 0) std::cerr << "bench_wine_processes: the shell could not run teskarun-scan\n";
  const std::string printed = ReadAll(output);
  std::printf("%s\n", printed.c_str());

  Check(printed.find(std::string("Bench.Notepad32\t") + kWowNotepad) != std::string::npos,
        std::string("the scan reports ") + kWowNotepad);
  Check(printed.find(kSystemNotepad) == std::string::npos, std::string("the scan does not report ") + kSystemNotepad);
  Check(!Running(notepads.pid32), "the 32-bit notepad was ended");
  Check(Running(notepads.pid64), "the 64-bit notepad keeps running");
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_wine_processes WORK\n";
    return 2;
  }
  try {
    return Run(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "bench_wine_processes: " << error.what() << '\n';
    return 2;
  }
}
