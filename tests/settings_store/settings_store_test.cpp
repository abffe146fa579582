// The settings' store: INIT, the schedule row, the Run value and the messages to the agent.
#include <fstream>

#include "common/env_config/EnvConfig.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/settings_store/settings_fixture.h"

namespace {

using app::AgentSettings;
using app::CAgentSettingsStore;
using app::ScheduleFrequency;
using app::ScheduleRow;
using app::SettingsProblem;
using settingstest::kInstallDir;
using settingstest::SettingsMachine;
using settingstest::TakeAtLeast;
namespace fs = std::filesystem;

constexpr const char* kExactScheduleTable =
    "CREATE TABLE scan_schedule(month_flag INTEGER NOT NULL, week_flag INTEGER NOT NULL, day_flag INTEGER NOT NULL, "
    "arg INTEGER NOT NULL, time VARCHAR(4) NOT NULL)";

AgentSettings Scheduled(ScheduleFrequency frequency, int day, int weekday, int hour, int minute) {
  return {
      .scheduled = true, .frequency = frequency, .dayOfMonth = day, .weekday = weekday, .hour = hour, .minute = minute};
}

TEST(SettingsRules, InitTicks) {
  struct Case {
    const char* init;
    bool protection, startWithWindows;
  };
  const Case cases[] = {
      {"10001000", true, true}, {"", true, true},      {"00000000", false, false}, {"0", false, true},
      {"1111", true, true},     {"0000", false, true}, {"11110", true, false},     {"2222x222", true, true},
  };
  for (const Case& c : cases) {
    const app::InitTicks ticks = app::TicksFromInit(c.init);
    EXPECT_EQ(ticks.realTimeProtection, c.protection) << c.init;
    EXPECT_EQ(ticks.startWithWindows, c.startWithWindows) << c.init;
  }
}

TEST(SettingsRules, Checks) {
  struct Case {
    AgentSettings settings;
    SettingsProblem problem;
  };
  const Case cases[] = {
      {{.scheduled = false, .dayOfMonth = 99}, SettingsProblem::None},
      {{.scheduled = true}, SettingsProblem::NoFrequencyChosen},
      {Scheduled(ScheduleFrequency::Monthly, 32, 0, 0, 0), SettingsProblem::DayOutOfRange},
      {Scheduled(ScheduleFrequency::Monthly, 0, 0, 0, 0), SettingsProblem::DayOutOfRange},
      {Scheduled(ScheduleFrequency::Monthly, -5, 0, 0, 0), SettingsProblem::DayOutOfRange},
      {Scheduled(ScheduleFrequency::Monthly, 1, 0, 0, 0), SettingsProblem::None},
      {Scheduled(ScheduleFrequency::Monthly, 31, 0, 0, 0), SettingsProblem::None},
      {Scheduled(ScheduleFrequency::Weekly, 32, 6, 0, 0), SettingsProblem::None},
      {Scheduled(ScheduleFrequency::Daily, 0, 0, 0, 0), SettingsProblem::None},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(app::CheckSettings(cases[i].settings), cases[i].problem) << i;
}

// What a save stores, read back the way the agent reads it; the table made with exactly the
// statement the agent expects.
TEST_F(SettingsMachine, ScheduleRows) {
  struct Case {
    const char* what;
    AgentSettings settings;
    std::vector<ScheduleRow> rows;
  };
  const Case cases[] = {
      {"weekly, Saturday 21:05", Scheduled(ScheduleFrequency::Weekly, 1, 6, 21, 5), {{0, 1, 0, 6, "2105"}}},
      {"daily at midnight", Scheduled(ScheduleFrequency::Daily, 1, 3, 0, 0), {{0, 0, 1, 0, "0000"}}},
      {"monthly, the 31st at 9:30", Scheduled(ScheduleFrequency::Monthly, 31, 2, 9, 30), {{1, 0, 0, 31, "0930"}}},
      {"no schedule", {.scheduled = false, .frequency = ScheduleFrequency::Daily}, {}},
  };
  WriteConfiguration(
      {"CREATE TABLE config (conf_no INTEGER, conf_value INTEGER);", "INSERT INTO config VALUES (100, 1);"});
  const CAgentSettingsStore store(kInstallDir);
  EXPECT_EQ(store.LoadSchedule(), std::nullopt);
  EXPECT_EQ(ScheduleTableSql(), kExactScheduleTable);
  for (const Case& c : cases) {
    store.ReplaceSchedule(app::ScheduleRowOf(c.settings));
    EXPECT_EQ(StoredSchedule(), c.rows) << c.what;
    EXPECT_EQ(store.LoadSchedule(), c.rows.empty() ? std::nullopt : std::optional(c.rows[0])) << c.what;
  }
  // The rest of the database is kept.
  common::CProtectedMemoryDB db(HostConfiguration().string());
  EXPECT_EQ(db.Database().ExecuteScalar("SELECT conf_value FROM config WHERE conf_no = 100;"), 1);
}

// Reading a database whose table exists writes nothing back; one without the table gets it; a
// missing database is made with it.
TEST_F(SettingsMachine, LoadingWritesBackOnlyWhatItAdded) {
  WriteConfiguration(
      {std::string(kExactScheduleTable) + ";", "INSERT INTO scan_schedule VALUES (0, 1, 0, 2, '0715');"});
  const std::string before = testsupport::readFile(HostConfiguration());
  const auto lastWrite = fs::last_write_time(HostConfiguration());
  EXPECT_EQ(CAgentSettingsStore(kInstallDir).LoadSchedule(), (ScheduleRow{0, 1, 0, 2, "0715"}));
  EXPECT_EQ(testsupport::readFile(HostConfiguration()), before);
  EXPECT_EQ(fs::last_write_time(HostConfiguration()), lastWrite);

  fs::remove(HostConfiguration());
  EXPECT_EQ(CAgentSettingsStore(std::string(kInstallDir) + "\\").LoadSchedule(), std::nullopt);
  EXPECT_EQ(ScheduleTableSql(), kExactScheduleTable);
}

// A configuration database that cannot be read is never overwritten: loading and saving raise, and
// the file keeps its bytes. A save that cannot replace the file leaves the old schedule.
TEST_F(SettingsMachine, FailingDatabaseIsLeftAsItWas) {
  testsupport::writeFile(HostConfiguration(), "not a protected file at all");
  const CAgentSettingsStore store(kInstallDir);
  EXPECT_ANY_THROW(store.LoadSchedule());
  EXPECT_ANY_THROW(store.ReplaceSchedule(ScheduleRow{0, 0, 1, 0, "1200"}));
  EXPECT_EQ(testsupport::readFile(HostConfiguration()), "not a protected file at all");

  WriteConfiguration(
      {std::string(kExactScheduleTable) + ";", "INSERT INTO scan_schedule VALUES (0, 0, 1, 0, '0800');"});
  for (const auto operation : {platform::faults::FileOperation::Move, platform::faults::FileOperation::Copy,
                               platform::faults::FileOperation::Write}) {
    platform::faults::failNext(operation, platform::ERROR_DISK_FULL);
    try {
      store.ReplaceSchedule(ScheduleRow{1, 0, 0, 15, "2330"});
    } catch (...) {}
    platform::faults::clearFaults();
    const auto rows = StoredSchedule();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_TRUE((*rows)[0] == (ScheduleRow{0, 0, 1, 0, "0800"}) || (*rows)[0] == (ScheduleRow{1, 0, 0, 15, "2330"}))
        << "a whole schedule, old or new";
    store.ReplaceSchedule(ScheduleRow{0, 0, 1, 0, "0800"});
  }
}

TEST_F(SettingsMachine, RunValueWrittenAndRemoved) {
  const std::string run = app::kAgentRunKey;
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, run, "Neighbour", "C:\\other.exe"), 0);
  const CAgentSettingsStore store(kInstallDir);
  EXPECT_TRUE(store.SetStartWithWindows(true));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, run, "Teskarun"), "C:\\Teskarun\\sentinel.exe /boot");
  EXPECT_TRUE(store.SetStartWithWindows(false));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, run, "Teskarun"), std::nullopt);
  // Removing an absent value changes nothing else.
  EXPECT_TRUE(store.SetStartWithWindows(false));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, run, "Neighbour"), "C:\\other.exe");

  // A registry that cannot be written (a damaged hive): the save says so and changes nothing there.
  const fs::path hive = prefix.root() / "system.reg";
  std::ofstream(hive, std::ios::app) << "\n[Software\\\\Broken] 1\n\"x\"=dword:zz\n";
  EXPECT_FALSE(store.SetStartWithWindows(true));
  EXPECT_FALSE(store.SaveSystemSide({.startWithWindows = true}, {0, 0, 0, 0, 1, 0, 0, 0}, "Teskarun::MAIN"));

  // A folder with a blank is quoted, so the command line cannot be read as "C:\Program.exe".
  EXPECT_EQ(CAgentSettingsStore("C:\\Program Files\\Teskarun\\").AgentCommandLine(),
            "\"C:\\Program Files\\Teskarun\\sentinel.exe\" /boot");
}

// The window thread's half: the flag table's entries 0 and 4, INIT saved as "1000" "1000", and INIT
// in memory written from the whole table.
TEST_F(SettingsMachine, FlagsAndEnvConf) {
  testsupport::writeFile(HostInstallDir() / "env.conf",
                         "CHECK = \"YES\"\r\nINIT = \"00100000\"\r\nPROG_VER = \"2.1/x\"");
  CEnvConfig config(std::string(kInstallDir) + "\\env.conf");
  app::OptionFlagTable flags{0, 0, 1, 0, 0, 0, 0, 0};
  app::ApplyToConfiguration({.realTimeProtection = true, .startWithWindows = true}, flags, config);
  EXPECT_EQ(flags, (app::OptionFlagTable{1, 0, 1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(config.GetInit(), "10101000");
  const std::string saved = testsupport::readFile(HostInstallDir() / "env.conf");
  EXPECT_NE(saved.find("INIT = \"10001000\"\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("PROG_VER = \"2.1/x\"\r\n"), std::string::npos) << saved;

  app::ApplyToConfiguration({.realTimeProtection = false, .startWithWindows = false}, flags, config);
  EXPECT_EQ(flags, (app::OptionFlagTable{0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(CEnvConfig(std::string(kInstallDir) + "\\env.conf").GetInit(), "00000000");
}

// Without an agent the save goes through and posts nothing; with one, protection on or off and
// then the schedule reload arrive in that order, both parameters 0; without text 5169 nothing is
// posted.
TEST_F(SettingsMachine, MessagesToTheAgent) {
  WriteConfiguration({"CREATE TABLE config (conf_no INTEGER, conf_value INTEGER);"});
  const CAgentSettingsStore store(kInstallDir);
  const AgentSettings daily = Scheduled(ScheduleFrequency::Daily, 1, 0, 3, 0);
  EXPECT_EQ(CAgentSettingsStore::NotifyAgent("Teskarun::MAIN", true), 0);
  EXPECT_TRUE(store.SaveSystemSide(daily, {1, 0, 0, 0, 1, 0, 0, 0}, "Teskarun::MAIN"));
  EXPECT_EQ(StoredSchedule(), (std::vector<ScheduleRow>{{0, 0, 1, 0, "0300"}}));

  auto agent = platform::MessageWindow::create("Teskarun::MAIN", "agent");
  ASSERT_TRUE(agent);
  store.SaveSystemSide(daily, {1, 0, 0, 0, 1, 0, 0, 0}, "Teskarun::MAIN");
  store.SaveSystemSide({.scheduled = false}, {0, 0, 0, 0, 0, 0, 0, 0}, "Teskarun::MAIN");
  EXPECT_EQ(CAgentSettingsStore::NotifyAgent("", true), 0);
  EXPECT_EQ(TakeAtLeast(*agent, 4), (std::vector<platform::PostedMessage>{{app::WM_AGENT_PROTECTION_ON, 0, 0},
                                                                          {app::WM_AGENT_RELOAD_SCHEDULE, 0, 0},
                                                                          {app::WM_AGENT_PROTECTION_OFF, 0, 0},
                                                                          {app::WM_AGENT_RELOAD_SCHEDULE, 0, 0}}));
  EXPECT_EQ(StoredSchedule(), std::vector<ScheduleRow>{});
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, app::kAgentRunKey, "Teskarun"), std::nullopt);
}

}  // namespace
