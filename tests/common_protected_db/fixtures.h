#pragma once
// Small fixtures shared by the protected database tests.
#include <botan/base64.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/protected_db/block_cipher.h"
#include "common/protected_db/protection_key.h"

namespace protected_db_tests {

// The pass phrase whose key is exactly these bytes (none of them zero).
inline std::string PassPhraseFor(const std::vector<uint8_t>& key) { return Botan::base64_encode(key); }

// Bytes that deflate cannot shrink, the same for the same seed.
inline std::string RandomBytes(size_t size, unsigned seed = 1) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// A protected file (the system's own key) whose one entry holds `zeros` zero bytes, deflated, while
// the archive records `recordedSize` as the entry's length: an honest or a lying decompression bomb.
// minizip writes the archive to the host file `scratchPath` on the way.
inline std::string ProtectedArchiveOfZeros(size_t zeros, uint64_t recordedSize, const std::string& scratchPath) {
  std::string deflated(compressBound(zeros) + 64, '\0');
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const std::string input(zeros, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
  stream.avail_out = static_cast<uInt>(deflated.size());
  deflate(&stream, Z_FINISH);
  deflated.resize(stream.total_out);
  deflateEnd(&stream);

  const char* name = scratchPath.c_str();
  zipFile archive = zipOpen64(name, APPEND_STATUS_CREATE);
  zip_fileinfo info{};
  zipOpenNewFileInZip2_64(archive, "bomb.gdb", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_COMPRESSION,
                          1, 1);
  zipWriteInFileInZip(archive, deflated.data(), static_cast<unsigned>(deflated.size()));
  zipCloseFileInZipRaw64(archive, recordedSize,
                         crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
  zipClose(archive, nullptr);
  std::string bytes;
  if (FILE* file = std::fopen(name, "rb")) {
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, count);
    std::fclose(file);
  }
  std::remove(name);

  bytes.resize(common::RoundUpToCipherBlocks(bytes.size()), '\0');
  const common::ProtectionKey key(std::nullopt);
  common::ProtectedFileCipher(key).Encipher(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

// Sets (or with nullopt removes) an environment variable for one test; the old value comes back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    Apply(value);
  }
  ~ScopedEnvironment() { Apply(previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> previous_;
};

}  // namespace protected_db_tests
