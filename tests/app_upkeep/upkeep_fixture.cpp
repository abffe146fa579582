/*
 * Backs the upkeep tests. Each test gets a temporary prefix whose C: drive holds the installation
 * folder with db and temp already created, a configuration upkeep on that folder, and helpers that
 * build, query and read its configuration database. TearDown clears any injected file fault so
 * that it cannot reach the next test.
 */
#include "tests/app_upkeep/upkeep_fixture.h"

#include "common/protected_db/protected_db.h"
#include "common/string_table/string_table.h"
#include "db/builder/database_builder.h"
#include "platform/files.h"
#include "tests/support/joined_rows.h"
#include "tests/support/scratch_folder.h"

namespace upkeeptest {

// Reads the SQL from the source tree's db folder, not from the built installation tree.
std::string ShippedSql(const std::string& name) {
  return testsupport::readFile(std::filesystem::path(TESKAR_SOURCE_DIR) / "db" / name);
}

// The texts keyed 4998 and 4999 make up the MigrationSql, in that order.
app::MigrationSql ShippedMigrationSql() {
  const common::StringTable texts = common::ParseStringTable(ShippedSql("conf_migration_texts.txt"));
  return {texts.at(4998), texts.at(4999)};
}

UpkeepTest::UpkeepTest() {
  std::filesystem::create_directories(Installed("db"));
  std::filesystem::create_directories(Installed("temp"));
}

void UpkeepTest::TearDown() { platform::faults::clearFaults(); }

std::filesystem::path UpkeepTest::Installed(const std::string& relative) const {
  return prefix.onDriveC("Teskarun/" + relative);
}

void UpkeepTest::WriteConfiguration(const std::string& sql) {
  dbbuild::BuildProtectedDatabase(sql, upkeep.ConfigurationPath());
}

// Opens the protected database anew for each query, so it sees what the upkeep last wrote.
std::vector<std::string> UpkeepTest::QueryConfiguration(const std::string& sql) {
  common::CProtectedDB db(upkeep.ConfigurationPath(), false);
  return testsupport::JoinedRows(db.Database(), sql);
}

// Raw bytes, so equality shows the file was left untouched.
std::string UpkeepTest::ConfigurationBytes() { return testsupport::readFile(Installed("db/TeskarunConf.xdb")); }

}  // namespace upkeeptest
