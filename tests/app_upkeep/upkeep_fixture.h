#pragma once
// A machine with an installation folder C:\Teskarun (db and temp below it) and helpers that build
// and read its protected configuration database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temporary_prefix.h"
#include "tunedesk/app/upkeep.h"

namespace upkeeptest {

// The SQL source of a database of the installation (db/<name>) and the migration texts.
std::string ShippedSql(const std::string& name);
app::MigrationSql ShippedMigrationSql();

class UpkeepTest : public ::testing::Test {
 protected:
  UpkeepTest();
  void TearDown() override;

  // Builds db\TeskarunConf.xdb from SQL.
  void WriteConfiguration(const std::string& sql);
  // The rows of a query on the protected configuration database, fields joined by "|".
  std::vector<std::string> QueryConfiguration(const std::string& sql);
  std::string ConfigurationBytes();
  // A file below the installation folder, written with "/" ("db/DBLog.bin").
  std::filesystem::path Installed(const std::string& relative) const;

  testsupport::TemporaryPrefix prefix;
  const std::string installDir = "C:\\Teskarun";
  app::CConfigurationUpkeep upkeep{installDir};
};

}  // namespace upkeeptest
