#pragma once
// A machine for the settings tests: InstallDir C:\Teskarun with db\ and temp\, a protected
// configuration database written from statements, env.conf, and the agent's window stood in for by
// a receiver window of class "Teskarun::MAIN".
#include <gtest/gtest.h>

#include <poll.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/protected_db.h"
#include "common/protected_db/protected_file.h"
#include "platform/messages.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/app/settings/agent_settings.h"

namespace settingstest {

namespace fs = std::filesystem;

constexpr const char* kInstallDir = "C:\\Teskarun";

class SettingsMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(HostInstallDir() / "db");
    fs::create_directories(HostInstallDir() / "temp");
  }

  fs::path HostInstallDir() const { return prefix.onDriveC("Teskarun"); }
  fs::path HostConfiguration() const { return HostInstallDir() / "db" / "TeskarunConf.xdb"; }

  // db\TeskarunConf.xdb, protected, holding what the statements made.
  void WriteConfiguration(const std::vector<std::string>& statements) const {
    const fs::path plain = scratch / "conf.db";
    fs::remove(plain);
    {
      CppSQLite3DB db;
      db.Open(plain.string());
      for (const std::string& statement : statements) db.ExecuteUpdate(statement);
    }
    ASSERT_TRUE(common::Protect(plain.string(), HostConfiguration().string()));
    fs::remove(plain);
  }

  // The rows of scan_schedule as the agent would read them; nullopt when the table is missing.
  std::optional<std::vector<app::ScheduleRow>> StoredSchedule() const {
    common::CProtectedMemoryDB db(HostConfiguration().string());
    if (!db.Database().HasTable("scan_schedule")) return std::nullopt;
    std::vector<app::ScheduleRow> rows;
    CppSQLite3Query query =
        db.Database().ExecuteQuery("SELECT month_flag, week_flag, day_flag, arg, time FROM scan_schedule;");
    for (; !query.IsEof(); query.NextRow())
      rows.push_back({query.GetInt(0), query.GetInt(1), query.GetInt(2), query.GetInt(3), query.GetString(4)});
    return rows;
  }

  // The statement the table was made with, as SQLite keeps it.
  std::string ScheduleTableSql() const {
    const fs::path plain = scratch / "schema.db";
    fs::remove(plain);
    EXPECT_TRUE(common::Unprotect(HostConfiguration().string(), plain.string()));
    CppSQLite3DB db;
    db.Open(plain.string(), true);
    CppSQLite3Query query = db.ExecuteQuery("SELECT sql FROM sqlite_master WHERE name = 'scan_schedule';");
    return query.IsEof() ? "" : query.GetString(0);
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder scratch;
};

// The messages a receiver window got, waiting until at least `count` have come (the test bounds the
// wait; it measures no time).
inline std::vector<platform::PostedMessage> TakeAtLeast(platform::MessageWindow& window, size_t count) {
  std::vector<platform::PostedMessage> taken;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (taken.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{window.descriptor(), POLLIN, 0};
    ::poll(&ready, 1, 100);
    for (const platform::PostedMessage& message : window.takeMessages()) taken.push_back(message);
  }
  return taken;
}

}  // namespace settingstest
