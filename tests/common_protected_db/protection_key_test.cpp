// Pass phrase decoding and the 64-byte key built from it.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/protected_db/protection_key.h"
#include "tests/common_protected_db/fixtures.h"

namespace {

using common::DecodePassPhrase;
using common::ProtectionKey;
using protected_db_tests::ScopedEnvironment;

std::string Decoded(std::string_view passPhrase) {
  const std::vector<uint8_t> bytes = DecodePassPhrase(passPhrase);
  return std::string(bytes.begin(), bytes.end());
}

std::string KeyText(const ProtectionKey& key) {
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

TEST(DecodePassPhrase, FollowsTheBase64Rules) {
  struct Case {
    std::string passPhrase;
    std::string decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QQ==", "A"},
      {"Q=Q=", "A"},          // "=" is skipped wherever it stands
      {"QUI", "AB"},          // bits left over at the end are dropped
      {"QUJDR", "ABC"},
      {"\xD1\xD5\xCA\xC4", "ABC"},  // characters are taken modulo 128: 0xD1 is 'Q'
      {"+/+/", "\xFB\xFF\xBF"},
      {"QU JD", ""},          // any character outside the alphabet empties the whole result
      {"QUJD!", ""},
      {"QU-_", ""},           // the URL alphabet is not the standard one
      {std::string("QU\0D", 4), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.passPhrase), c.decoded) << c.passPhrase;
}

TEST(ProtectionKey, DecodedBytesUpToTheFirstZeroThenZeros) {
  const ProtectionKey key(std::string("QUJDAEVG"));  // "ABC", a zero byte, "EF"
  std::string expected(common::kProtectionKeySize, '\0');
  expected.replace(0, 3, "ABC");
  EXPECT_EQ(KeyText(key), expected);
}

TEST(ProtectionKey, BadCharacterGivesTheAllZeroKey) {
  EXPECT_EQ(KeyText(ProtectionKey(std::string("QUJD*"))), std::string(common::kProtectionKeySize, '\0'));
}

TEST(ProtectionKey, BuiltInPassPhraseDecodesTo1To63NonZeroBytes) {
  ScopedEnvironment unset(common::kPassPhraseVariable, std::nullopt);
  const ProtectionKey key(std::nullopt);
  const uint8_t* end = key.data() + key.size();
  const uint8_t* firstZero = std::find(key.data(), end, uint8_t{0});
  const size_t length = firstZero - key.data();
  EXPECT_GE(length, 1u);
  EXPECT_LE(length, 63u);
  EXPECT_TRUE(std::all_of(firstZero, end, [](uint8_t byte) { return byte == 0; }));
}

TEST(ProtectionKey, EnvironmentReplacesTheBuiltInPassPhrase) {
  std::string builtIn;
  {
    ScopedEnvironment unset(common::kPassPhraseVariable, std::nullopt);
    builtIn = KeyText(ProtectionKey(std::nullopt));
  }
  {
    ScopedEnvironment configured(common::kPassPhraseVariable, "QUJD");
    EXPECT_EQ(KeyText(ProtectionKey(std::nullopt)).substr(0, 4), std::string("ABC\0", 4));
    // A pass phrase given by the caller still wins over the configured one.
    EXPECT_EQ(KeyText(ProtectionKey(std::string("RUY="))).substr(0, 3), std::string("EF\0", 3));
  }
  {
    ScopedEnvironment empty(common::kPassPhraseVariable, "");
    EXPECT_EQ(KeyText(ProtectionKey(std::nullopt)), builtIn);
  }
}

}  // namespace
