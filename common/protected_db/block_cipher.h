#pragma once
// The cipher of the protected files: Blowfish (standard tables, 16 rounds, standard key schedule
// over all 64 key bytes) in ECB mode, each block's two 32-bit halves stored little-endian.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Botan {
class Blowfish;
}

namespace common {

class ProtectionKey;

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

// The length of a buffer filled up with zero bytes to whole cipher blocks.
constexpr size_t RoundUpToCipherBlocks(size_t size) {
  return (size + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
}

}  // namespace common
