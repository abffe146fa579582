// Protect and Unprotect throughput on a 64 MiB database shaped like the signature databases
// (hashes, sizes, names, paths), and of a file like the ones the quarantine protects (an executable's
// mix of code-like bytes, text and zeros). Prints MB/s of source bytes, best of several runs, and
// what each zlib level and the whole-buffer compressor the archive uses (libdeflate, level 1) would
// cost on the same bytes.
#include <libdeflate.h>
#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/protected_db/block_cipher.h"
#include "common/protected_db/protected_file.h"
#include "common/protected_db/protection_key.h"

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kDatabaseSize = 64ull << 20;
constexpr int kRuns = 3;

void Execute(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

// Fills a database with signature-like rows until the file reaches the size.
void BuildDatabase(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + path.string());
  Execute(db, "CREATE TABLE virus_info (id INTEGER PRIMARY KEY, md5 TEXT, size INTEGER, name TEXT, path TEXT);");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO virus_info (md5, size, name, path) VALUES (?, ?, ?, ?);", -1, &insert, nullptr);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] { return state = state * 6364136223846793005ull + 1442695040888963407ull; };
  for (int batch = 0; fs::file_size(path) < kDatabaseSize; ++batch) {
    Execute(db, "BEGIN;");
    for (int row = 0; row < 20000; ++row) {
      char md5[33];
      std::snprintf(md5, sizeof md5, "%016llX%016llX", static_cast<unsigned long long>(next()),
                    static_cast<unsigned long long>(next()));
      const std::string name = "Trojan.Win32.Agent." + std::to_string(next() % 100000);
      const std::string folder = "C:\\Program Files\\Vendor" + std::to_string(next() % 500) + "\\bin\\";
      const std::string file = folder + "module" + std::to_string(next() % 10000) + ".dll";
      sqlite3_bind_text(insert, 1, md5, 32, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(next() % 5000000));
      sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, file.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    Execute(db, "COMMIT;");
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// An executable-like file: stretches of random bytes (code and packed data), of repeated short
// patterns (tables, padding) and of text, about `size` bytes.
void BuildExecutableLike(const fs::path& path, size_t size) {
  std::string bytes;
  bytes.reserve(size);
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] { return state = state * 6364136223846793005ull + 1442695040888963407ull; };
  while (bytes.size() < size) {
    const uint64_t kind = next() % 3, length = 512 + next() % 8192;
    for (uint64_t i = 0; i < length; ++i) {
      if (kind == 0)
        bytes += static_cast<char>(next() >> 56);
      else if (kind == 1)
        bytes += static_cast<char>(i % 16 < 4 ? 0 : (i & 0xFF));
      else
        bytes += "GetProcAddress LoadLibraryA kernel32.dll "[i % 41];
    }
  }
  bytes.resize(size);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wall time and processor time of the best run: on a busy machine the processor time shows the
// work itself, the wall time what a user waited.
struct Seconds {
  double wall = 1e9;
  double processor = 1e9;
};

template <typename Work>
Seconds BestSeconds(Work work) {
  Seconds best;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t processorStart = std::clock();
    work();
    best.processor = std::min(best.processor, static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC);
    best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void Rate(const char* name, double megabytes, const Seconds& seconds) {
  std::printf("%-26s %8.1f MB/s  (%.3f s)   processor: %8.1f MB/s  (%.3f s)\n", name, megabytes / seconds.wall,
              seconds.wall, megabytes / seconds.processor, seconds.processor);
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / "teskar-bench-protected-db";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string plain = (folder / "bench.gdb").string();
  const std::string protectedPath = (folder / "bench.xdb").string();
  const std::string back = (folder / "back.gdb").string();
  try {
    BuildDatabase(plain);
    const double megabytes = static_cast<double>(fs::file_size(plain)) / (1 << 20);
    const Seconds protectSeconds = BestSeconds([&] {
      if (!common::Protect(plain, protectedPath)) throw std::runtime_error("Protect failed");
    });
    const Seconds unprotectSeconds = BestSeconds([&] {
      if (common::UnprotectFile(protectedPath, back) != common::UnprotectOutcome::Written)
        throw std::runtime_error("Unprotect failed");
    });
    // The cipher alone, to tell its share from the archive's.
    std::vector<uint8_t> buffer(fs::file_size(plain) / common::kCipherBlockSize * common::kCipherBlockSize);
    const common::ProtectionKey key(std::nullopt);
    const common::ProtectedFileCipher cipher(key);
    const Seconds cipherSeconds = BestSeconds([&] { cipher.Encipher(buffer.data(), buffer.size()); });
    std::printf("database        %8.1f MiB\n", megabytes);
    std::printf("protected file  %8.1f MiB\n", static_cast<double>(fs::file_size(protectedPath)) / (1 << 20));
    Rate("Protect", megabytes, protectSeconds);
    Rate("Unprotect", megabytes, unprotectSeconds);
    Rate("cipher alone", megabytes, cipherSeconds);
    std::printf("round trip      %s\n", fs::file_size(back) == fs::file_size(plain) ? "same size" : "SIZE DIFFERS");

    // A quarantined file goes the same way.
    const std::string executable = (folder / "program.exe").string();
    BuildExecutableLike(executable, 32u << 20);
    const double executableMegabytes = static_cast<double>(fs::file_size(executable)) / (1 << 20);
    const Seconds executableSeconds = BestSeconds([&] {
      if (!common::Protect(executable, protectedPath)) throw std::runtime_error("Protect failed");
    });
    std::printf("executable-like file %8.1f MiB, protected %.1f MiB\n", executableMegabytes,
                static_cast<double>(fs::file_size(protectedPath)) / (1 << 20));
    Rate("Protect, executable-like", executableMegabytes, executableSeconds);

    // Deflate alone at each level, on both sources.
    std::printf("\ndeflate alone (processor time)\nlevel    database MB/s  size %%    executable MB/s  size %%\n");
    const std::string sources[] = {ReadAll(plain), ReadAll(executable)};
    for (int level : {1, 2, 3, 4, 6, 9}) {
      std::printf("%5d    ", level);
      for (const std::string& source : sources) {
        std::vector<Bytef> packed(compressBound(source.size()));
        uLongf packedSize = 0;
        const Seconds seconds = BestSeconds([&] {
          packedSize = packed.size();
          if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(source.data()), source.size(),
                        level) != Z_OK)
            throw std::runtime_error("compress2 failed");
        });
        std::printf("%10.1f  %7.1f      ", source.size() / 1048576.0 / seconds.processor,
                    100.0 * packedSize / source.size());
      }
      std::printf("\n");
    }
    // The whole-buffer compressor the archive uses, at its fastest level.
    std::printf("libdeflate 1 ");
    for (const std::string& source : sources) {
      libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
      std::string packed(libdeflate_deflate_compress_bound(compressor, source.size()), '\0');
      size_t packedSize = 0;
      const Seconds seconds = BestSeconds([&] {
        packedSize =
            libdeflate_deflate_compress(compressor, source.data(), source.size(), packed.data(), packed.size());
      });
      libdeflate_free_compressor(compressor);
      std::printf("%10.1f  %7.1f      ", source.size() / 1048576.0 / seconds.processor,
                  100.0 * packedSize / source.size());
    }
    std::printf("\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_protected_db: %s\n", error.what());
    fs::remove_all(folder);
    return 1;
  }
  fs::remove_all(folder);
  return 0;
}
