// The prefix wineboot made and Wine's own tools as the other tests use them to judge the suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/hive_wineserver.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WinePrefixCopy;

TEST(WineTools, WhatWinesRegeditImportsReachesRegQueryAndExportAndStaysInTheCopy) {
  WinePrefixCopy prefix;
  testsupport::ScratchFolder scratch;
  testsupport::writeFile(scratch / "in.reg",
                         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\JudgeTrial]\r\n\"Name\"=\"Value 1\"\r\n");
  EXPECT_EQ(testsupport::regeditImport(prefix.root(), scratch / "in.reg").exitCode, 0);
  // The session ended with the call: the value is in the copy's hive file, and only there.
  EXPECT_FALSE(platform::hive::runningWineserverLock(prefix.root()).has_value());
  EXPECT_NE(testsupport::readFile(prefix.root() / "user.reg").find("JudgeTrial"), std::string::npos);
  EXPECT_EQ(testsupport::readFile(testsupport::WineFixturePrefix() / "user.reg").find("JudgeTrial"), std::string::npos);

  // The judging calls in a row, on one session kept warm.
  testsupport::RealWineserver session(prefix.root());
  const testsupport::WineRun query = testsupport::regQuery(prefix.root(), "HKCU\\Software\\JudgeTrial", "Name");
  EXPECT_EQ(query.exitCode, 0) << query.output;
  EXPECT_NE(query.output.find("Name    REG_SZ    Value 1"), std::string::npos) << query.output;
  EXPECT_NE(testsupport::regQuery(prefix.root(), "HKCU\\Software\\JudgeTrial", "Missing").exitCode, 0);
  const std::string exported = testsupport::regeditExport(prefix.root(), "HKEY_CURRENT_USER\\Software\\JudgeTrial");
  EXPECT_NE(exported.find("[HKEY_CURRENT_USER\\Software\\JudgeTrial]\n\"Name\"=\"Value 1\""), std::string::npos)
      << exported;
  EXPECT_TRUE(testsupport::wineStarts(prefix.root()));
  EXPECT_TRUE(platform::hive::runningWineserverLock(prefix.root()).has_value());
  session.Stop();
  EXPECT_FALSE(prefix.userName().empty());
  EXPECT_TRUE(fs::is_directory(prefix.onDriveC("users/" + prefix.userName())));
}

TEST(WineTools, ARealWineserverHoldsThePrefixUntilItIsStopped) {
  WinePrefixCopy prefix;
  testsupport::RealWineserver server(prefix.root());
  EXPECT_TRUE(platform::hive::runningWineserverLock(prefix.root()).has_value());
  server.Stop();
  EXPECT_FALSE(platform::hive::runningWineserverLock(prefix.root()).has_value());
}

}  // namespace
