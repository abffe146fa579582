// The settings page, headless: INIT's ticks, the schedule shown once loaded, the enabling rules,
// the day check, the save with its boxes and what it stores, and the agent's messages.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <fstream>

#include "common/env_config/EnvConfig.h"
#include "common/resources/resource_module.h"
#include "platform/registry.h"
#include "tests/settings_store/settings_fixture.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/window_test.h"
#include "tests/support/wine_prefix.h"
#include "tunedesk/app/settings/ui/CEnvDlg.h"
#include "tunedesk/app/settings/ui/settings_ids.h"
#include "tunedesk/app/tunedesk_context.h"

namespace {

using app::CEnvDlg;
using app::ScheduleRow;
using namespace app::settings_ids;
using settingstest::kInstallDir;
namespace fs = std::filesystem;

constexpr const char* kScheduleTable =
    "CREATE TABLE scan_schedule(month_flag INTEGER NOT NULL, week_flag INTEGER NOT NULL, day_flag INTEGER NOT NULL, "
    "arg INTEGER NOT NULL, time VARCHAR(4) NOT NULL);";

class SettingsPage : public settingstest::SettingsMachine {
 protected:
  void SetUp() override {
    SettingsMachine::SetUp();
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
    app::Context() = {.installDir = kInstallDir, .commonCaption = common::ResourceText(IDS_MESSAGE_CAPTION)};
  }
  void TearDown() override {
    CEnvConfig::DestroyInstance();
    common::SetCurrentResourceModule(nullptr);
  }

  void WriteEnvConf(const std::string& init) const {
    testsupport::writeFile(HostInstallDir() / "env.conf",
                           "CHECK = \"\"\r\nINIT = \"" + init + "\"\r\nPROG_VER = \"3.0\"");
    CEnvConfig::DestroyInstance();
    CEnvConfig::CreateInstance(kInstallDir, "env.conf");
  }

  // A page built and loaded, as the main window has it once its start-up work is over.
  std::unique_ptr<CEnvDlg> OpenPage() {
    auto page = std::make_unique<CEnvDlg>(nullptr, kInstallDir);
    page->show();
    page->Load();
    EXPECT_TRUE(testsupport::WaitFor([&] { return page->IsLoaded(); }));
    return page;
  }

  // A machine with everything off and no schedule, and its page with protection, start with Windows
  // and a daily scan ticked, not saved yet.
  std::unique_ptr<CEnvDlg> PageTurningEverythingOn() {
    WriteEnvConf("00000000");
    WriteConfiguration({kScheduleTable});
    app::Context().optionFlags = {0, 0, 1, 0, 0, 0, 0, 0};
    auto page = OpenPage();
    for (const int box : {IDC_PROTECTION, IDC_START_WITH_WINDOWS, IDC_SCHEDULED, IDC_DAILY})
      testsupport::Press(*page, box);
    return page;
  }

  // Clicks save and waits for the worker's end; whether the save completed.
  bool Save(CEnvDlg& page) {
    bool ended = false, completed = false;
    const auto connection = QObject::connect(&page, &CEnvDlg::saved, [&](bool done) {
      ended = true;
      completed = done;
    });
    testsupport::Press(page, IDC_SAVE);
    // A refused save ends at once, without the worker.
    if (!page.IsSaving()) {
      QObject::disconnect(connection);
      return false;
    }
    EXPECT_TRUE(testsupport::WaitFor([&] { return ended; }));
    QObject::disconnect(connection);
    return completed;
  }

  static bool Ticked(const CEnvDlg& page, int id) { return page.Control<QAbstractButton>(id)->isChecked(); }
  static bool Enabled(const CEnvDlg& page, int id) { return page.Control(id)->isEnabled(); }
  std::string SavedInit() const { return CEnvConfig(std::string(kInstallDir) + "\\env.conf").GetInit(); }

  testsupport::RecordingMessageBoxes boxes;
};

TEST_F(SettingsPage, TicksFromInit) {
  WriteConfiguration({kScheduleTable});
  const std::tuple<const char*, bool, bool> cases[] = {
      {"10001000", true, true}, {"", true, true}, {"00000000", false, false}, {"0000", false, true}};
  for (const auto& [init, protection, start] : cases) {
    WriteEnvConf(init);
    CEnvDlg page(nullptr, kInstallDir);
    EXPECT_EQ(Ticked(page, IDC_PROTECTION), protection) << init;
    EXPECT_EQ(Ticked(page, IDC_START_WITH_WINDOWS), start) << init;
  }
}

// Until Load has read the schedule the page offers neither the schedule nor the save; then the
// stored row is shown: the choice, the weekday or the day, the time.
TEST_F(SettingsPage, ScheduleShownOnceLoaded) {
  WriteEnvConf("10001000");
  struct Case {
    const char* row;  // VALUES of the stored row; "" for none
    int choice;
    int weekday;
    const char* day;
    QTime time;
  };
  const Case cases[] = {
      {"0, 1, 0, 6, '2105'", IDC_WEEKLY, 6, "1", QTime(21, 5)},
      {"1, 0, 0, 15, '0730'", IDC_MONTHLY, 0, "15", QTime(7, 30)},
      {"0, 0, 1, 0, '0000'", IDC_DAILY, 0, "1", QTime(0, 0)},
      {"0, 0, 1, 0, '9999'", IDC_DAILY, 0, "1", QTime(0, 0)},  // a time out of range keeps the picker's
      {"", 0, 0, "1", QTime(0, 0)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> statements = {kScheduleTable};
    if (*c.row) statements.push_back(std::string("INSERT INTO scan_schedule VALUES (") + c.row + ");");
    WriteConfiguration(statements);
    CEnvDlg page(nullptr, kInstallDir);
    EXPECT_FALSE(Enabled(page, IDC_SAVE));
    EXPECT_FALSE(Enabled(page, IDC_SCHEDULED));
    page.Load();
    ASSERT_TRUE(testsupport::WaitFor([&] { return page.IsLoaded(); }));
    EXPECT_TRUE(Enabled(page, IDC_SAVE)) << c.row;
    EXPECT_EQ(Ticked(page, IDC_SCHEDULED), c.choice != 0) << c.row;
    for (const int choice : {IDC_MONTHLY, IDC_WEEKLY, IDC_DAILY}) {
      EXPECT_EQ(Ticked(page, choice), choice == c.choice) << c.row << " " << choice;
      EXPECT_EQ(Enabled(page, choice), c.choice != 0) << c.row << " " << choice;
    }
    EXPECT_EQ(Enabled(page, IDC_DAY_OF_MONTH), c.choice == IDC_MONTHLY) << c.row;
    EXPECT_EQ(Enabled(page, IDC_WEEKDAY), c.choice == IDC_WEEKLY) << c.row;
    EXPECT_EQ(page.Control<QComboBox>(IDC_WEEKDAY)->currentIndex(), c.weekday) << c.row;
    EXPECT_EQ(page.Control<QLineEdit>(IDC_DAY_OF_MONTH)->text().toStdString(), c.day) << c.row;
    EXPECT_EQ(page.Control<QTimeEdit>(IDC_TIME)->time(), c.time) << c.row;
  }
  QStringList weekdays;
  CEnvDlg page(nullptr, kInstallDir);
  for (int i = 0; i < page.Control<QComboBox>(IDC_WEEKDAY)->count(); ++i)
    weekdays << page.Control<QComboBox>(IDC_WEEKDAY)->itemText(i);
  EXPECT_EQ(weekdays, (QStringList{"일", "월", "화", "수", "목", "금", "토"}));
  EXPECT_EQ(page.Control<QTimeEdit>(IDC_TIME)->displayFormat(), "AP hh:mm");
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(SettingsPage, EnablingRules) {
  WriteEnvConf("");
  WriteConfiguration({kScheduleTable});
  auto page = OpenPage();
  testsupport::Press(*page, IDC_SCHEDULED);
  for (const int id : {IDC_MONTHLY, IDC_WEEKLY, IDC_DAILY, IDC_TIME}) EXPECT_TRUE(Enabled(*page, id)) << id;
  struct Step {
    int click;
    bool day, weekday;
  };
  for (const Step& step : {Step{IDC_MONTHLY, true, false}, Step{IDC_WEEKLY, false, true}, Step{IDC_DAILY, false, false},
                           Step{IDC_MONTHLY, true, false}}) {
    testsupport::Press(*page, step.click);
    EXPECT_EQ(Enabled(*page, IDC_DAY_OF_MONTH), step.day) << step.click;
    EXPECT_EQ(Enabled(*page, IDC_WEEKDAY), step.weekday) << step.click;
    // One choice at a time.
    int ticked = 0;
    for (const int id : {IDC_MONTHLY, IDC_WEEKLY, IDC_DAILY}) ticked += Ticked(*page, id);
    EXPECT_EQ(ticked, 1);
  }
  testsupport::Press(*page, IDC_SCHEDULED);
  for (const int id : {IDC_MONTHLY, IDC_WEEKLY, IDC_DAILY, IDC_TIME, IDC_DAY_OF_MONTH, IDC_WEEKDAY})
    EXPECT_FALSE(Enabled(*page, id)) << id;
}

// A day typed out of 1 to 31 is answered with the day box and the field goes back to "1".
TEST_F(SettingsPage, DayTypedOutOfRange) {
  WriteEnvConf("");
  WriteConfiguration({kScheduleTable});
  auto page = OpenPage();
  testsupport::Press(*page, IDC_SCHEDULED);
  testsupport::Press(*page, IDC_MONTHLY);
  auto* day = page->Control<QLineEdit>(IDC_DAY_OF_MONTH);
  day->selectAll();
  QTest::keyClicks(day, "28");
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(day->text(), "28");
  day->selectAll();
  QTest::keyClicks(day, "45");
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, kDayOutOfRangeText);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Teskarun");
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK);
  EXPECT_EQ(day->text(), "1");
}

// Weekly on Saturday at 21:05, with both options: stored as 0, 1, 0, 6, "2105"; INIT saved as
// "10001000" and kept in memory from the flag table; the Run value written; the confirmation.
TEST_F(SettingsPage, SaveWeeklySaturdayEvening) {
  WriteEnvConf("00000000");
  WriteConfiguration({kScheduleTable});
  app::Context().optionFlags = {0, 0, 1, 0, 0, 0, 0, 0};
  auto page = OpenPage();
  testsupport::Press(*page, IDC_PROTECTION);
  testsupport::Press(*page, IDC_START_WITH_WINDOWS);
  testsupport::Press(*page, IDC_SCHEDULED);
  testsupport::Press(*page, IDC_WEEKLY);
  page->Control<QComboBox>(IDC_WEEKDAY)->setCurrentIndex(6);
  page->Control<QTimeEdit>(IDC_TIME)->setTime(QTime(21, 5));
  testsupport::SavePicture(*page, "weekly-saturday");
  EXPECT_TRUE(Save(*page));

  EXPECT_EQ(StoredSchedule(), (std::vector<ScheduleRow>{{0, 1, 0, 6, "2105"}}));
  EXPECT_EQ(SavedInit(), "10001000");
  EXPECT_EQ(CEnvConfig::Instance().GetInit(), "10101000");
  EXPECT_EQ(app::Context().optionFlags, (app::OptionFlagTable{1, 0, 1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, app::kAgentRunKey, "Teskarun"),
            "C:\\Teskarun\\sentinel.exe /boot");
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, IDS_SETTINGS_SAVED);
  EXPECT_EQ(boxes.Boxes()[0].captionId, IDS_MESSAGE_CAPTION);
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONINFORMATION);
}

// Daily at midnight is "0000"; without a schedule the table is left empty and the Run value goes.
TEST_F(SettingsPage, SaveDailyMidnightThenNoSchedule) {
  WriteEnvConf("10001000");
  WriteConfiguration({kScheduleTable, "INSERT INTO scan_schedule VALUES (1, 0, 0, 3, '1200');"});
  auto page = OpenPage();
  testsupport::Press(*page, IDC_DAILY);
  page->Control<QTimeEdit>(IDC_TIME)->setTime(QTime(0, 0));
  EXPECT_TRUE(Save(*page));
  EXPECT_EQ(StoredSchedule(), (std::vector<ScheduleRow>{{0, 0, 1, 0, "0000"}}));

  testsupport::Press(*page, IDC_SCHEDULED);
  testsupport::Press(*page, IDC_START_WITH_WINDOWS);
  EXPECT_TRUE(Save(*page));
  EXPECT_EQ(StoredSchedule(), std::vector<ScheduleRow>{});
  EXPECT_EQ(SavedInit(), "10000000");
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, app::kAgentRunKey, "Teskarun"), std::nullopt);
  EXPECT_EQ(boxes.Boxes().size(), 2u);
}

// A refused save changes nothing: day 32 on a monthly schedule (the day box), a schedule without a
// choice (the problem box, which does not claim the settings were saved).
TEST_F(SettingsPage, RefusedSavesChangeNothing) {
  WriteEnvConf("11111111");
  WriteConfiguration({kScheduleTable, "INSERT INTO scan_schedule VALUES (0, 0, 1, 0, '0800');"});
  const std::string envBefore = testsupport::readFile(HostInstallDir() / "env.conf");
  auto page = OpenPage();
  testsupport::Press(*page, IDC_PROTECTION);
  testsupport::Press(*page, IDC_MONTHLY);
  page->Control<QLineEdit>(IDC_DAY_OF_MONTH)->setText("32");
  EXPECT_FALSE(Save(*page));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, kDayOutOfRangeText);
  EXPECT_EQ(boxes.Boxes()[0].caption, "Teskarun");
  EXPECT_EQ(StoredSchedule(), (std::vector<ScheduleRow>{{0, 0, 1, 0, "0800"}}));

  // A schedule ticked on a page whose database had none: no choice yet.
  WriteConfiguration({kScheduleTable});
  auto empty = OpenPage();
  testsupport::Press(*empty, IDC_SCHEDULED);
  EXPECT_FALSE(Save(*empty));
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].text, kScheduleProblemText);
  EXPECT_EQ(boxes.Boxes()[1].caption, common::ResourceText(IDS_MESSAGE_CAPTION));
  EXPECT_EQ(boxes.Boxes()[1].style, common::MB_OK | common::MB_ICONINFORMATION);

  EXPECT_EQ(testsupport::readFile(HostInstallDir() / "env.conf"), envBefore);
  EXPECT_EQ(CEnvConfig::Instance().GetInit(), "11111111");
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, app::kAgentRunKey, "Teskarun"), std::nullopt);
  EXPECT_EQ(StoredSchedule(), std::vector<ScheduleRow>{});
}

// An env.conf that cannot be written: an error instead of the confirmation, nothing saved anywhere,
// and the page as the user set it, to save again once the file can be written.
TEST_F(SettingsPage, AnEnvConfThatCannotBeWrittenIsNotConfirmed) {
  const fs::path envConf = HostInstallDir() / "env.conf";
  auto page = PageTurningEverythingOn();
  const std::string envBefore = testsupport::readFile(envConf);
  fs::permissions(envConf, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(Save(*page));
  fs::permissions(envConf, fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text.rfind(kSettingsNotSavedText, 0), 0u) << boxes.Boxes()[0].text;
  EXPECT_NE(boxes.Boxes()[0].text.find("env.conf"), std::string::npos) << boxes.Boxes()[0].text;
  EXPECT_EQ(boxes.Boxes()[0].style, common::MB_OK | common::MB_ICONERROR);
  EXPECT_EQ(testsupport::readFile(envConf), envBefore);
  EXPECT_EQ(CEnvConfig::Instance().GetInit(), "00000000");
  EXPECT_EQ(app::Context().optionFlags, (app::OptionFlagTable{0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, app::kAgentRunKey, "Teskarun"), std::nullopt);
  EXPECT_EQ(StoredSchedule(), std::vector<ScheduleRow>{});
  EXPECT_TRUE(Ticked(*page, IDC_PROTECTION));
  EXPECT_TRUE(Ticked(*page, IDC_START_WITH_WINDOWS));
  EXPECT_TRUE(Ticked(*page, IDC_DAILY));
  EXPECT_TRUE(Enabled(*page, IDC_SAVE));

  // Writable again, the same page saves and confirms.
  EXPECT_TRUE(Save(*page));
  EXPECT_EQ(SavedInit(), "10001000");
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].textId, IDS_SETTINGS_SAVED);
}

// Unticking "start with Windows" on a machine without the Run key at all: nothing to remove, and
// the save is confirmed.
TEST_F(SettingsPage, UntickingStartWithWindowsWithoutARunKeyIsConfirmed) {
  WriteEnvConf("10001000");
  WriteConfiguration({kScheduleTable});
  ASSERT_EQ(platform::RegDeleteKeyTree(platform::HKEY_LOCAL_MACHINE, app::kAgentRunKey), platform::ERROR_SUCCESS);
  auto page = OpenPage();
  testsupport::Press(*page, IDC_START_WITH_WINDOWS);
  EXPECT_TRUE(Save(*page));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, IDS_SETTINGS_SAVED);
  EXPECT_EQ(SavedInit(), "10000000");
}

// With the agent's window (a receiver of its class) the save posts protection on or off and then
// the reload, in that order; without one the save completes all the same.
TEST_F(SettingsPage, AgentMessages) {
  WriteEnvConf("10001000");
  WriteConfiguration({kScheduleTable});
  auto page = OpenPage();
  EXPECT_TRUE(Save(*page));  // no agent
  auto agent = platform::MessageWindow::create("Teskarun::MAIN", "agent");
  ASSERT_TRUE(agent);
  EXPECT_TRUE(Save(*page));
  testsupport::Press(*page, IDC_PROTECTION);
  EXPECT_TRUE(Save(*page));
  EXPECT_EQ(settingstest::TakeAtLeast(*agent, 4),
            (std::vector<platform::PostedMessage>{{app::WM_AGENT_PROTECTION_ON, 0, 0},
                                                  {app::WM_AGENT_RELOAD_SCHEDULE, 0, 0},
                                                  {app::WM_AGENT_PROTECTION_OFF, 0, 0},
                                                  {app::WM_AGENT_RELOAD_SCHEDULE, 0, 0}}));
  EXPECT_EQ(boxes.Boxes().size(), 3u);
}

// A configuration database that cannot be read: the page opens without a schedule, and a save ends
// silently where it failed (no confirmation), leaving the file as it was.
TEST_F(SettingsPage, UnreadableDatabase) {
  WriteEnvConf("10001000");
  testsupport::writeFile(HostConfiguration(), "damaged");
  auto page = OpenPage();
  EXPECT_FALSE(Ticked(*page, IDC_SCHEDULED));
  testsupport::Press(*page, IDC_SCHEDULED);
  testsupport::Press(*page, IDC_DAILY);
  EXPECT_FALSE(Save(*page));
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(testsupport::readFile(HostConfiguration()), "damaged");
  EXPECT_TRUE(Enabled(*page, IDC_SAVE));
}

// A registry that refuses the Run value (a damaged hive): the schedule is saved, the agent told,
// but the save is not confirmed as if it were whole.
TEST_F(SettingsPage, RefusedRunValueIsNotConfirmed) {
  WriteEnvConf("10001000");
  WriteConfiguration({kScheduleTable});
  auto page = OpenPage();
  std::ofstream(prefix.root() / "system.reg", std::ios::app) << "\n[Software\\\\Broken] 1\n\"x\"=dword:zz\n";
  testsupport::Press(*page, IDC_SCHEDULED);
  testsupport::Press(*page, IDC_DAILY);
  EXPECT_FALSE(Save(*page));
  // The registry's own words say which hive and why; nothing else was saved either.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find("system.reg"), std::string::npos) << boxes.Boxes()[0].text;
  EXPECT_EQ(StoredSchedule(), std::vector<ScheduleRow>{});
  EXPECT_EQ(SavedInit(), "10001000");
}

// A wineserver on the machine keeps the registry in memory and writes it back over any change: the
// save of "start with Windows" is refused with the way to stop the server, nothing is saved (env.conf,
// the schedule, the Run value) and the page keeps what the user set; once the server has ended the
// same page saves.
class WineSettingsPage : public SettingsPage {};

TEST_F(WineSettingsPage, NothingIsSavedWhileAWineserverHoldsTheRegistry) {
  const fs::path envConf = HostInstallDir() / "env.conf";
  auto page = PageTurningEverythingOn();
  const std::string envBefore = testsupport::readFile(envConf);
  {
    testsupport::RealWineserver server(prefix.root());
    EXPECT_FALSE(Save(*page));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("A wineserver is running on the prefix", 0), 0u) << boxes.Boxes()[0].text;
    EXPECT_NE(boxes.Boxes()[0].text.find("wineserver -k"), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_EQ(testsupport::readFile(envConf), envBefore);
    EXPECT_EQ(app::Context().optionFlags, (app::OptionFlagTable{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, app::kAgentRunKey, "Teskarun"), std::nullopt);
    EXPECT_EQ(StoredSchedule(), std::vector<ScheduleRow>{});
    EXPECT_TRUE(Ticked(*page, IDC_START_WITH_WINDOWS));
    EXPECT_TRUE(Enabled(*page, IDC_SAVE));
  }
  EXPECT_TRUE(Save(*page));
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].textId, IDS_SETTINGS_SAVED);
  EXPECT_EQ(platform::RegReadString(platform::HKEY_LOCAL_MACHINE, app::kAgentRunKey, "Teskarun"),
            app::CAgentSettingsStore(kInstallDir).AgentCommandLine());
}

}  // namespace
