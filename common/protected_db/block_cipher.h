#pragma once
// The cipher of the protected files: Blowfish (standard tables, 16 rounds, standard key schedule
// over all 64 key bytes) in ECB mode, each block's two 32-bit halves stored little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/protected_db/protection_key.h"

namespace Botan {
class Blowfish;
}

namespace common {

constexpr size_t kCipherBlockSize = 8;

class ProtectedFileCipher {
 public:
  explicit ProtectedFileCipher(const ProtectionKey& key);
  ~ProtectedFileCipher();
  ProtectedFileCipher(const ProtectedFileCipher&) = delete;
  ProtectedFileCipher& operator=(const ProtectedFileCipher&) = delete;

  // Both work in place on whole blocks: size must be a multiple of kCipherBlockSize.
  void Encipher(uint8_t* bytes, size_t size) const;
  void Decipher(uint8_t* bytes, size_t size) const;

 private:
  std::unique_ptr<Botan::Blowfish> blowfish_;  // its tables are wiped when it is destroyed
};

// The cipher of one key kept for a run that protects many files: building its tables costs more
// than enciphering a small file. The key it was built for and its tables stay in memory while it
// lives and are wiped when it goes (or when another key replaces them): keep it for one run only.
class KeptProtectedFileCipher {
 public:
  KeptProtectedFileCipher() = default;
  ~KeptProtectedFileCipher();
  KeptProtectedFileCipher(const KeptProtectedFileCipher&) = delete;
  KeptProtectedFileCipher& operator=(const KeptProtectedFileCipher&) = delete;

  // The cipher of the key: the kept one when it was built for the same key bytes, else a new one,
  // kept instead.
  const ProtectedFileCipher& For(const ProtectionKey& key);

 private:
  std::array<uint8_t, kProtectionKeySize> key_{};
  std::unique_ptr<ProtectedFileCipher> cipher_;
};

// The length of a buffer filled up with zero bytes to whole cipher blocks.
constexpr size_t RoundUpToCipherBlocks(size_t size) {
  return (size + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
}

}  // namespace common
