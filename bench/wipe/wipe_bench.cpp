// The secure wipe against `shred -n 7 -u` on the same data: one large file and many small ones,
// with each pass made durable by a flush to the device after it (the page's way) and by
// write-through on every block; and the raw cost of write-through against buffered writes with one
// flush at the end. Wall times; each figure is the best of R rounds. Both tools make every pass
// reach the device before the next (shred syncs after each pass).
//
//   bench_wipe [--big-mib 256] [--files 1000] [--file-kib 4] [--write-through-mib 256]
//              [--rounds 2] [--work DIR]
//
// Write-through costs one device round trip per 8 KiB block; on a slow device the whole large file
// takes many minutes, so --write-through-mib may give a smaller file for that one measurement (the
// rate is then reported for it). Files are made under DIR (default /tmp/teskar-wipe-bench), which
// is removed at the end. Needs shred on PATH.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/shell_quoted.h"
#include "tunedesk/app/secure_delete/secure_delete.h"

namespace {

namespace fs = std::filesystem;
using secure_delete::CSecureWipe;
using secure_delete::Durability;

struct Settings {
  uint64_t bigMiB = 256;
  int files = 1000;
  uint64_t fileKiB = 4;
  uint64_t writeThroughMiB = 256;
  int rounds = 2;
  fs::path work = "/tmp/teskar-wipe-bench";
};

constexpr uint64_t kMiB = 1024 * 1024;

// Random bytes, on the device before the clock starts.
void MakeFile(const fs::path& path, uint64_t size, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint64_t> block(1 << 17);
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  for (uint64_t written = 0; written < size;) {
    for (uint64_t& word : block) word = random();
    const size_t length = size_t(std::min<uint64_t>(block.size() * 8, size - written));
    if (::write(descriptor, block.data(), length) != ssize_t(length)) {
      std::perror("write");
      std::exit(2);
    }
    written += length;
  }
  ::fsync(descriptor);
  ::close(descriptor);
}

void MakeFolder(const fs::path& folder, int files, uint64_t size) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int n = 0; n < files; ++n) MakeFile(folder / ("file" + std::to_string(n) + ".dat"), size, uint64_t(n));
}

double Seconds(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  if (!work()) {
    std::fprintf(stderr, "bench_wipe: a run failed\n");
    std::exit(3);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of the rounds; prepare() runs before each, outside the clock.
double Best(int rounds, const std::function<void()>& prepare, const std::function<bool()>& work) {
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    prepare();
    best = std::min(best, Seconds(work));
  }
  return best;
}

bool Shred(const std::vector<fs::path>& paths) {
  std::string command = "shred -n 7 -u";
  for (const fs::path& path : paths) command += " " + testsupport::ShellQuoted(path.string());
  return std::system(command.c_str()) == 0;
}

std::vector<fs::path> FilesOf(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

bool WipeFile(const fs::path& path, Durability durability) {
  CSecureWipe wipe(secure_delete::MachineFiles(), {.durability = durability, .seed = std::nullopt});
  secure_delete::WipeSink quiet;
  return wipe.WipeFile(path.string(), {}, quiet);
}

bool WipeFolder(const fs::path& folder, Durability durability) {
  CSecureWipe wipe(secure_delete::MachineFiles(), {.durability = durability, .seed = std::nullopt});
  secure_delete::WipeSink quiet;
  return wipe.WipeFolder(folder.string(), {}, quiet);
}

// size bytes in 8 KiB blocks, with write-through or buffered and flushed once at the end.
bool WriteBlocks(const fs::path& path, uint64_t size, bool writeThrough) {
  auto file = platform::File::open(path.string(), platform::File::Write, platform::File::Disposition::OpenExisting,
                                   {.writeThrough = writeThrough});
  if (!file) return false;
  std::vector<char> block(secure_delete::kWipeBlockSize, 'w');
  for (uint64_t offset = 0; offset < size; offset += block.size())
    if (!file->write(block.data(), size_t(std::min<uint64_t>(block.size(), size - offset)))) return false;
  return (writeThrough || file->flush()) && file->close();
}

void Row(const char* what, double seconds, uint64_t bytes) {
  std::printf("  %-52s %9.2f s  %9.1f MiB/s\n", what, seconds, double(bytes) / kMiB / seconds);
}

Settings Parse(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--big-mib")
      settings.bigMiB = std::stoull(value);
    else if (option == "--files")
      settings.files = std::stoi(value);
    else if (option == "--file-kib")
      settings.fileKiB = std::stoull(value);
    else if (option == "--write-through-mib")
      settings.writeThroughMiB = std::stoull(value);
    else if (option == "--rounds")
      settings.rounds = std::max(1, std::stoi(value));
    else if (option == "--work")
      settings.work = value;
    else {
      std::fprintf(stderr,
                   "usage: bench_wipe [--big-mib N] [--files N] [--file-kib N] [--write-through-mib N] "
                   "[--rounds R] [--work DIR]\n");
      std::exit(1);
    }
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = Parse(argc, argv);
  fs::remove_all(settings.work);
  fs::create_directories(settings.work);
  const fs::path big = settings.work / "big.bin";
  const fs::path folder = settings.work / "small";
  const uint64_t bigBytes = settings.bigMiB * kMiB;
  const uint64_t wtBytes = settings.writeThroughMiB * kMiB;
  const uint64_t smallBytes = uint64_t(settings.files) * settings.fileKiB * 1024;
  std::printf("bench_wipe: %s, best of %d; seven passes of %zu-byte blocks\n", settings.work.c_str(), settings.rounds,
              secure_delete::kWipeBlockSize);

  const auto makeBig = [&] { MakeFile(big, bigBytes, 1); };
  const auto makeWriteThroughFile = [&] { MakeFile(big, wtBytes, 1); };
  const auto makeSmall = [&] { MakeFolder(folder, settings.files, settings.fileKiB * 1024); };

  std::printf("\nOne file of %llu MiB (7 passes = %llu MiB written)\n", (unsigned long long)settings.bigMiB,
              (unsigned long long)(7 * settings.bigMiB));
  const double ownBig = Best(settings.rounds, makeBig, [&] { return WipeFile(big, Durability::FlushEachPass); });
  const double shredBig = Best(settings.rounds, makeBig, [&] { return Shred({big}); });
  Row("wipe, flush to the device after each pass", ownBig, 7 * bigBytes);
  Row("shred -n 7 -u", shredBig, 7 * bigBytes);
  std::printf("  %-52s %9.2f\n", "ratio wipe / shred", ownBig / shredBig);

  std::printf("\nOne file of %llu MiB, write-through on every block (one round)\n",
              (unsigned long long)settings.writeThroughMiB);
  const double ownWriteThrough = Best(1, makeWriteThroughFile, [&] { return WipeFile(big, Durability::WriteThrough); });
  const double shredSame = settings.writeThroughMiB == settings.bigMiB
                               ? shredBig
                               : Best(settings.rounds, makeWriteThroughFile, [&] { return Shred({big}); });
  Row("wipe, write-through", ownWriteThrough, 7 * wtBytes);
  Row("shred -n 7 -u, same size", shredSame, 7 * wtBytes);
  std::printf("  %-52s %9.2f\n", "ratio wipe with write-through / shred", ownWriteThrough / shredSame);

  std::printf("\n%d files of %llu KiB (7 passes = %llu KiB written)\n", settings.files,
              (unsigned long long)settings.fileKiB, (unsigned long long)(7 * smallBytes / 1024));
  const double ownSmall =
      Best(settings.rounds, makeSmall, [&] { return WipeFolder(folder, Durability::FlushEachPass); });
  const double shredSmall =
      Best(settings.rounds, makeSmall, [&] { return Shred(FilesOf(folder)) && fs::remove(folder); });
  const double ownSmallWriteThrough = Best(1, makeSmall, [&] { return WipeFolder(folder, Durability::WriteThrough); });
  Row("wipe of the folder, flush after each pass", ownSmall, 7 * smallBytes);
  Row("shred -n 7 -u of its files, then rmdir", shredSmall, 7 * smallBytes);
  Row("wipe of the folder, write-through", ownSmallWriteThrough, 7 * smallBytes);
  std::printf("  %-52s %9.2f\n", "ratio wipe / shred", ownSmall / shredSmall);
  std::printf("  %-52s %9.2f\n", "ratio wipe with write-through / shred", ownSmallWriteThrough / shredSmall);

  std::printf("\nWriting %llu MiB in 8 KiB blocks once\n", (unsigned long long)settings.writeThroughMiB);
  const double buffered = Best(settings.rounds, makeWriteThroughFile, [&] { return WriteBlocks(big, wtBytes, false); });
  const double through = Best(1, makeWriteThroughFile, [&] { return WriteBlocks(big, wtBytes, true); });
  Row("buffered, one flush at the end", buffered, wtBytes);
  Row("write-through", through, wtBytes);
  std::printf("  %-52s %9.2f\n", "cost of write-through (ratio)", through / buffered);

  fs::remove_all(settings.work);
  return 0;
}
