// Protect and Unprotect throughput on a 64 MiB database shaped like the signature databases
// (hashes, sizes, names, paths). Prints MB/s of database bytes, best of several runs.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

template <typename Work>
double BestSeconds(Work work) {
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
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
    const double protectSeconds = BestSeconds([&] {
      if (!common::Protect(plain, protectedPath)) throw std::runtime_error("Protect failed");
    });
    const double unprotectSeconds = BestSeconds([&] {
      if (common::UnprotectFile(protectedPath, back) != common::UnprotectOutcome::Written)
        throw std::runtime_error("Unprotect failed");
    });
    // The cipher alone, to tell its share from the archive's.
    std::vector<uint8_t> buffer(fs::file_size(plain) / common::kCipherBlockSize * common::kCipherBlockSize);
    const common::ProtectionKey key(std::nullopt);
    const common::ProtectedFileCipher cipher(key);
    const double cipherSeconds = BestSeconds([&] { cipher.Encipher(buffer.data(), buffer.size()); });
    std::printf("database        %8.1f MiB\n", megabytes);
    std::printf("protected file  %8.1f MiB\n", static_cast<double>(fs::file_size(protectedPath)) / (1 << 20));
    std::printf("Protect         %8.1f MB/s  (%.3f s)\n", megabytes / protectSeconds, protectSeconds);
    std::printf("Unprotect       %8.1f MB/s  (%.3f s)\n", megabytes / unprotectSeconds, unprotectSeconds);
    std::printf("cipher alone    %8.1f MB/s\n", megabytes / cipherSeconds);
    std::printf("round trip      %s\n", fs::file_size(back) == fs::file_size(plain) ? "same size" : "SIZE DIFFERS");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_protected_db: %s\n", error.what());
    fs::remove_all(folder);
    return 1;
  }
  fs::remove_all(folder);
  return 0;
}
