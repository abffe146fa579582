// Hives holding keys nested far deeper than Windows allows (made by other tools, or by versions
// that did not keep to the limit) still load, change and save, and such a tree can be removed.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

using namespace platform;

constexpr int kLevels = 60000;

std::string DeepPath(const char* separator) {
  std::string path = "Software";
  for (int i = 0; i < kLevels; ++i) path += std::string(separator) + "k";
  return path;
}

TEST(DeepHive, LoadsChangesSavesAndRemovesKeysFarBelowTheLimit) {
  testsupport::TemporaryPrefix prefix;
  const auto userHive = prefix.root() / "user.reg";
  testsupport::writeFile(userHive, "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
                                   "\n#arch=win64\n\n[" + DeepPath("\\\\") + "] 1\n\"v\"=\"deep\"\n");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, DeepPath("\\"), "v"), "deep");

  // Any later change saves the whole hive, the deep key with it.
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Other", "w", "shallow"), ERROR_SUCCESS);
  const std::string saved = testsupport::readFile(userHive);
  EXPECT_NE(saved.find("[" + DeepPath("\\\\") + "]"), std::string::npos);
  EXPECT_NE(saved.find("\"w\"=\"shallow\""), std::string::npos);

  ASSERT_EQ(RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\k"), ERROR_SUCCESS);
  EXPECT_EQ(testsupport::readFile(userHive).find("\\\\k\\\\k"), std::string::npos);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Other", "w"), "shallow");
}

}  // namespace
