// The cipher against published Blowfish vectors, through the protected files' byte order.
#include <botan/hex.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "common/protected_db/block_cipher.h"
#include "common/protected_db/protection_key.h"
#include "tests/common_protected_db/fixtures.h"

namespace {

using common::ProtectedFileCipher;
using common::ProtectionKey;
using protected_db_tests::PassPhraseFor;

// A 64-byte key made of a shorter one repeated: the standard schedule cycles through the key bytes,
// so a key whose length divides 64 gives the published ciphertexts of that key.
std::vector<uint8_t> RepeatedTo64(const std::string& hexKey) {
  const std::vector<uint8_t> key = Botan::hex_decode(hexKey);
  std::vector<uint8_t> repeated;
  while (repeated.size() < common::kProtectionKeySize) repeated.insert(repeated.end(), key.begin(), key.end());
  return repeated;
}

// The files store each 32-bit half least significant byte first; published vectors write it most
// significant first.
std::vector<uint8_t> SwapHalves(std::vector<uint8_t> block) {
  for (size_t offset = 0; offset < block.size(); offset += 4)
    std::reverse(block.begin() + offset, block.begin() + offset + 4);
  return block;
}

std::string EncipherPublishedBlock(const std::string& passPhrase, const std::string& hexPlain) {
  std::vector<uint8_t> block = SwapHalves(Botan::hex_decode(hexPlain));
  const ProtectionKey key(passPhrase);
  ProtectedFileCipher(key).Encipher(block.data(), block.size());
  return Botan::hex_encode(SwapHalves(block));
}

struct PublishedVector {
  std::vector<uint8_t> key;
  const char* plain;
  const char* cipher;
};

TEST(ProtectedFileCipher, MatchesPublishedVectors) {
  std::vector<uint8_t> countingKey;  // independently enciphered with another library's 64-byte schedule
  for (int i = 0; i < 64; ++i) countingKey.push_back(static_cast<uint8_t>(i * 37 + 11));
  const PublishedVector vectors[] = {
      {RepeatedTo64("FFFFFFFFFFFFFFFF"), "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {RepeatedTo64("0123456789ABCDEF"), "1111111111111111", "61F9C3802281B096"},
      {RepeatedTo64("FEDCBA9876543210"), "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {RepeatedTo64("F0E1D2C3B4A5968778695A4B3C2D1E0F"), "FEDCBA9876543210", "93142887EE3BE15C"},
      {countingKey, "0123456789ABCDEF", "9B5F698EF16BEDA3"},
  };
  for (const PublishedVector& vector : vectors) {
    EXPECT_EQ(EncipherPublishedBlock(PassPhraseFor(vector.key), vector.plain), vector.cipher)
        << Botan::hex_encode(vector.key);
  }
}

TEST(ProtectedFileCipher, ZeroKeyOfABadPassPhraseGivesThePublishedZeroVector) {
  // A character outside the Base64 alphabet makes the key all zeros.
  EXPECT_EQ(EncipherPublishedBlock("not*base64", "0000000000000000"), "4EF997456198DD78");
}

TEST(ProtectedFileCipher, EveryOneOfThe64KeyBytesTakesPart) {
  const std::vector<uint8_t> key = RepeatedTo64("0123456789ABCDEF");
  const std::string reference = EncipherPublishedBlock(PassPhraseFor(key), "0000000000000000");
  for (size_t position : {0u, 55u, 56u, 60u, 63u}) {
    std::vector<uint8_t> changed = key;
    changed[position] ^= 0x5A;
    EXPECT_NE(EncipherPublishedBlock(PassPhraseFor(changed), "0000000000000000"), reference) << position;
  }
}

TEST(ProtectedFileCipher, EachBlockIsEncipheredOnItsOwnAndDeciphersBack) {
  const std::string text = protected_db_tests::RandomBytes(8 * 5000);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  std::copy_n(bytes.begin(), 8, bytes.begin() + 8 * 4321);  // two equal blocks far apart
  const std::vector<uint8_t> original = bytes;
  const ProtectionKey key(std::nullopt);
  const ProtectedFileCipher cipher(key);
  cipher.Encipher(bytes.data(), bytes.size());
  EXPECT_NE(bytes, original);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8, bytes.begin() + 8 * 4321));
  cipher.Decipher(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, original);
}

TEST(ProtectedFileCipher, RefusesPartialBlocks) {
  const ProtectionKey key(std::nullopt);
  std::vector<uint8_t> bytes(13);
  EXPECT_THROW(ProtectedFileCipher(key).Encipher(bytes.data(), bytes.size()), std::invalid_argument);
}

// A kept cipher enciphers as a cipher built for the key at hand, whichever key came before it.
TEST(KeptProtectedFileCipher, EnciphersAsAFreshCipherOfEachKey) {
  const std::string text = protected_db_tests::RandomBytes(8 * 64);
  const std::vector<uint8_t> plain(text.begin(), text.end());
  const auto enciphered = [&](const ProtectedFileCipher& cipher) {
    std::vector<uint8_t> bytes = plain;
    cipher.Encipher(bytes.data(), bytes.size());
    return bytes;
  };
  const std::vector<uint8_t> otherKeyBytes = RepeatedTo64("0123456789ABCDEF");
  const ProtectionKey own(std::nullopt), other(PassPhraseFor(otherKeyBytes));
  common::KeptProtectedFileCipher kept;
  for (const ProtectionKey* key : {&own, &own, &other, &own, &other}) {
    const std::vector<uint8_t> bytes = enciphered(kept.For(*key));
    EXPECT_EQ(bytes, enciphered(ProtectedFileCipher(*key)));
    std::vector<uint8_t> back = bytes;
    kept.For(*key).Decipher(back.data(), back.size());
    EXPECT_EQ(back, plain);
  }
  EXPECT_NE(enciphered(kept.For(own)), enciphered(kept.For(other)));
}

}  // namespace
