// The settings page inside the main window: nothing of it touches the configuration database or
// the option flags before the main window's start-up work is over; then it shows the schedule, and
// its save writes INIT from the flags that work loaded. Neither the start-up work nor the page loses
// the other's changes to the configuration database.
#include <QAbstractButton>
#include <QTest>

#include "common/env_config/EnvConfig.h"
#include "common/resources/resource_module.h"
#include "tests/settings_store/settings_fixture.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tunedesk/app/CRuvexDlg.h"
#include "tunedesk/app/settings/ui/CEnvDlg.h"
#include "tunedesk/app/settings/ui/settings_ids.h"
#include "tunedesk/app/tunedesk_context.h"

namespace {

using app::CEnvDlg;
using app::CRuvexDlg;
using app::ScheduleRow;
using namespace app::settings_ids;
using settingstest::kInstallDir;

constexpr int kPatienceMs = 120000;  // only a bound on waiting for the workers

class SettingsInMainWindow : public settingstest::SettingsMachine {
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
  testsupport::RecordingMessageBoxes boxes;
};

TEST_F(SettingsInMainWindow, PageWaitsForTheStartUpWorkAndShowsItsFlags) {
  testsupport::writeFile(HostInstallDir() / "env.conf", "INIT = \"10001000\"");
  CEnvConfig::CreateInstance(kInstallDir, "env.conf");
  // Never migrated, with option flags 1 0 1 0 1 0 0 0 and no schedule table; an update to record.
  WriteConfiguration({"CREATE TABLE config(conf_no INTEGER, conf_value INTEGER);", "INSERT INTO config VALUES(1, 1);",
                      "INSERT INTO config VALUES(2, 0);", "INSERT INTO config VALUES(3, 1);",
                      "INSERT INTO config VALUES(4, 0);", "INSERT INTO config VALUES(5, 1);"});
  testsupport::writeFile(HostInstallDir() / "ProgLog.bin", "2027-01-02\r\ntunedesk.exe\r\nsettings\r\n2.3.0\r\n");

  CRuvexDlg window(kInstallDir);
  auto* page = static_cast<CEnvDlg*>(window.PageWindow(app::kSettingsPage));
  ASSERT_TRUE(page);
  // Before the start-up work has reached the window: nothing loaded, nothing to save with.
  EXPECT_FALSE(page->IsLoaded());
  EXPECT_FALSE(page->Control(IDC_SAVE)->isEnabled());
  EXPECT_EQ(app::Context().optionFlags, app::OptionFlagTable{});
  window.SetStartPage(app::kSettingsPage);
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.StartupWorkDone() && page->IsLoaded(); }, kPatienceMs));
  EXPECT_TRUE(page->Control(IDC_SAVE)->isEnabled());
  EXPECT_EQ(app::Context().optionFlags, (app::OptionFlagTable{1, 0, 1, 0, 1, 0, 0, 0}));

  // The migration, the update row and the page's table all made it into the one file.
  {
    common::CProtectedMemoryDB db(HostConfiguration().string());
    EXPECT_EQ(db.Database().ExecuteScalar("SELECT conf_value FROM config WHERE conf_no = 100;"), 1);
    EXPECT_EQ(db.Database().ExecuteScalar("SELECT COUNT(*) FROM healed_history;"), 1);
    EXPECT_EQ(db.Database().ExecuteScalar("SELECT COUNT(*) FROM sysupdate WHERE up_version = '2.3.0';"), 1);
  }
  EXPECT_EQ(StoredSchedule(), std::vector<ScheduleRow>{});

  // A save keeps the loaded flags beside its own two: INIT in memory has the tray switch of entry 2.
  page->Control<QAbstractButton>(IDC_START_WITH_WINDOWS)->click();
  bool saved = false;
  QObject::connect(page, &CEnvDlg::saved, [&](bool) { saved = true; });
  page->Control<QAbstractButton>(IDC_SAVE)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, kPatienceMs));
  EXPECT_EQ(CEnvConfig::Instance().GetInit(), "10100000");
  EXPECT_EQ(CEnvConfig(std::string(kInstallDir) + "\\env.conf").GetInit(), "10000000");
  {
    common::CProtectedMemoryDB db(HostConfiguration().string());
    EXPECT_EQ(db.Database().ExecuteScalar("SELECT COUNT(*) FROM sysupdate WHERE up_version = '2.3.0';"), 1);
  }
}

}  // namespace
