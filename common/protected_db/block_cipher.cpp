#include "common/protected_db/block_cipher.h"

#include <botan/blowfish.h>
#include <botan/mem_ops.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/protected_db/protection_key.h"

namespace common {

namespace {

// Blocks handled per pass, so that the byte-order swaps and the cipher work on data in cache.
constexpr size_t kBlocksPerChunk = 4096;

// Blowfish reads each half most significant byte first; the files store it least significant first.
// Each half is turned as one word: a byte-by-byte reverse took about half as long as the cipher.
void SwapHalves(uint8_t* bytes, size_t size) {
  for (size_t offset = 0; offset < size; offset += sizeof(uint32_t)) {
    uint32_t half;
    std::memcpy(&half, bytes + offset, sizeof half);
    half = __builtin_bswap32(half);
    std::memcpy(bytes + offset, &half, sizeof half);
  }
}

template <typename Transform>
void InChunks(uint8_t* bytes, size_t size, Transform transform) {
  if (size % kCipherBlockSize != 0) throw std::invalid_argument("cipher input is not whole blocks");
  const size_t chunkSize = kBlocksPerChunk * kCipherBlockSize;
  for (size_t offset = 0; offset < size; offset += chunkSize) {
    const size_t length = std::min(chunkSize, size - offset);
    SwapHalves(bytes + offset, length);
    transform(bytes + offset, length / kCipherBlockSize);
    SwapHalves(bytes + offset, length);
  }
}

}  // namespace

ProtectedFileCipher::ProtectedFileCipher(const ProtectionKey& key) : blowfish_(std::make_unique<Botan::Blowfish>()) {
  // Botan's plain set_key stops at 56 bytes. The salted schedule with a zero salt and no extra
  // rounds is the standard schedule for any key length, so all 64 bytes take part.
  const uint8_t zeroSalt[4] = {};
  blowfish_->salted_set_key(key.data(), key.size(), zeroSalt, sizeof zeroSalt, 0);
}

ProtectedFileCipher::~ProtectedFileCipher() = default;

void ProtectedFileCipher::Encipher(uint8_t* bytes, size_t size) const {
  InChunks(bytes, size, [this](uint8_t* chunk, size_t blocks) { blowfish_->encrypt_n(chunk, chunk, blocks); });
}

void ProtectedFileCipher::Decipher(uint8_t* bytes, size_t size) const {
  InChunks(bytes, size, [this](uint8_t* chunk, size_t blocks) { blowfish_->decrypt_n(chunk, chunk, blocks); });
}

KeptProtectedFileCipher::~KeptProtectedFileCipher() { Botan::secure_scrub_memory(key_.data(), key_.size()); }

const ProtectedFileCipher& KeptProtectedFileCipher::For(const ProtectionKey& key) {
  if (cipher_ && Botan::same_mem(key_.data(), key.data(), key_.size())) return *cipher_;
  cipher_.reset();  // its tables are wiped
  std::copy_n(key.data(), key_.size(), key_.begin());
  cipher_ = std::make_unique<ProtectedFileCipher>(key);
  return *cipher_;
}

}  // namespace common
