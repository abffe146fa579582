// Pass phrase decoding and the 64-byte key built from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "common/protected_db/protected_file.h"
#include "common/protected_db/protection_key.h"
#include "tests/common_protected_db/fixtures.h"
#include "tests/support/scratch_folder.h"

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
      {"Q=Q=", "A"},  // "=" is skipped wherever it stands
      {"QUI", "AB"},  // bits left over at the end are dropped
      {"QUJDR", "ABC"},
      {"\xD1\xD5\xCA\xC4", "ABC"},  // characters are taken modulo 128: 0xD1 is 'Q'
      {"+/+/", "\xFB\xFF\xBF"},
      {"QU JD", ""},  // any character outside the alphabet empties the whole result
      {"QUJD!", ""},
      {"QU-_", ""},  // the URL alphabet is not the standard one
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

TEST(PassPhraseProblem, OnlyBase64ThatGivesAKeyServes) {
  const std::pair<std::string, bool> cases[] = {
      {"QUJD", true},
      {"QQ==", true},
      {"QUJDAEVG", true},  // bytes after a zero byte are dropped, the key before it is whole
      {"QUJD*", false},    // would become the all-zero key
      {"bad pass phrase!", false},
      {"", false},
      {"====", false},
      {"Q", false},     // six bits: no byte at all
      {"AAAA", false},  // decodes to zero bytes only
      {"AEFC", false},  // a zero byte first
  };
  for (const auto& [passPhrase, serves] : cases)
    EXPECT_EQ(common::PassPhraseProblem(passPhrase).empty(), serves) << passPhrase;
}

// A configured pass phrase that cannot serve is refused, never turned into the all-zero key.
TEST(ProtectionKey, UnusableConfiguredPassPhraseIsRefused) {
  testsupport::ScratchFolder scratch;
  testsupport::writeFile(scratch / "plain.gdb", "rows");
  const std::string plain = (scratch / "plain.gdb").string();
  const std::string protectedPath = (scratch / "a.xdb").string();
  ASSERT_TRUE(common::Protect(plain, protectedPath));
  const std::string before = testsupport::readFile(protectedPath);
  for (const char* configured : {"not base64!", "AAAA"}) {
    ScopedEnvironment environment(common::kPassPhraseVariable, std::string(configured));
    ASSERT_TRUE(common::ConfiguredPassPhraseProblem()) << configured;
    EXPECT_NE(common::ConfiguredPassPhraseProblem()->find(common::kPassPhraseVariable), std::string::npos);
    EXPECT_THROW(ProtectionKey(std::nullopt), std::invalid_argument) << configured;
    EXPECT_EQ(common::ProtectFile(plain, protectedPath), common::ProtectOutcome::PassPhraseRefused) << configured;
    std::string why;
    EXPECT_EQ(common::UnprotectFile(protectedPath, (scratch / "back.gdb").string(), std::nullopt, why),
              common::UnprotectOutcome::NotDeciphered)
        << configured;
    EXPECT_NE(why.find(common::kPassPhraseVariable), std::string::npos) << why;
    // So does a reader of the bytes as they arrive.
    common::ProtectedContentReader reader;
    reader.Add(before);
    EXPECT_FALSE(reader.Finish(why)) << configured;
    EXPECT_NE(why.find(common::kPassPhraseVariable), std::string::npos) << why;
    // A pass phrase the caller gives does not depend on the configured one.
    EXPECT_EQ(common::ProtectFile(plain, (scratch / "b.xdb").string(), std::string("QUJD")),
              common::ProtectOutcome::Protected);
  }
  EXPECT_EQ(testsupport::readFile(protectedPath), before);
  EXPECT_FALSE(std::filesystem::exists(scratch / "back.gdb"));
}

}  // namespace
