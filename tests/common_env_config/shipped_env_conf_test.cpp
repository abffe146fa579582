#include <gtest/gtest.h>

#include <filesystem>

#include "common/env_config/EnvConfig.h"
#include "tests/support/scratch_folder.h"

// The settings file an installation ships must read cleanly and be exactly what Save writes back,
// so the first save of a user's settings changes only what the user changed.
TEST(ShippedEnvConf, ReadsCleanlyAndSavesBackByteForByte) {
  const std::filesystem::path shipped = std::filesystem::path(TESKAR_SOURCE_DIR) / "installation" / "env.conf";
  testsupport::ScratchFolder folder;
  const std::filesystem::path copy = folder / "env.conf";
  std::filesystem::copy_file(shipped, copy);

  CEnvConfig config(copy.string());
  EXPECT_EQ(config.GetInit().size(), 8u);
  EXPECT_EQ(config.GetOption().size(), 7u);
  EXPECT_NE(config.GetEngineVer().find('/'), std::string::npos);
  EXPECT_EQ(config.GetProgVerBase(), "1.0.0.3");

  config.Save();
  EXPECT_EQ(testsupport::readFile(copy), testsupport::readFile(shipped));
}
