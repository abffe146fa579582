// The main window's side card (1220) tells the truth about real-time protection: on only while the
// agent runs with its protection on, off while the agent runs without it, and "not running" without
// the agent, following every change. Tested with the agent's window and the filter driver's service
// made by the test, and with the real agent as a process.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

#include "common/env_config/EnvConfig.h"
#include "common/skin/CBackGrdButton.h"
#include "platform/filter_driver.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "sentinel/sentinel_ids.h"
#include "tests/app_mainwindow/main_window_installation.h"
#include "tests/sentinel_agent/agent_installation.h"
#include "tunedesk/app/CRuvexDlg.h"
#include "tunedesk/app/settings/agent_settings.h"
#include "tunedesk/app/tunedesk_context.h"

namespace {

using app::CRuvexDlg;
using app::ProtectionState;

// The side card's face: the state it tells.
int CardFace(const CRuvexDlg& window) {
  auto* card = window.Control<common::CBackGrdButton>(CRuvexDlg::IDC_PROTECTION_CARD);
  return card ? card->BitmapId() : 0;
}

int FaceOf(ProtectionState state) {
  switch (state) {
    case ProtectionState::On: return CRuvexDlg::kProtectionOnFaceId;
    case ProtectionState::Off: return CRuvexDlg::kProtectionOffFaceId;
    case ProtectionState::AgentNotRunning: return CRuvexDlg::kAgentNotRunningFaceId;
    case ProtectionState::Partial: return CRuvexDlg::kProtectionPartialFaceId;
  }
  return 0;
}

// A driver that starts and stops, for the filter service the test runs itself.
class IdleDriver : public platform::ServiceDriver {
 public:
  long start() override { return platform::ERROR_SUCCESS; }
  void stop() override {}
};

class SideCard : public apptest::MainWindowInstallation {
 protected:
  void SetUp() override {
    MainWindowInstallation::SetUp();
    platform::registerServiceDriver(app::kFilterServiceName, [] { return std::make_unique<IdleDriver>(); });
  }
  void TearDown() override {
    platform::stopService(app::kFilterServiceName);
    platform::deleteService(app::kFilterServiceName);
    platform::registerServiceDriver(app::kFilterServiceName, {});
    MainWindowInstallation::TearDown();
  }

  // Serves the window until its card tells the state; false when the patience ran out.
  static bool CardTells(const CRuvexDlg& window, ProtectionState state) {
    return ServeEventsUntil(
        [&] { return window.ShownProtectionState() == state && CardFace(window) == FaceOf(state); });
  }
};

TEST_F(SideCard, FollowsTheAgentsWindowAndItsFilterService) {
  CRuvexDlg window(kInstallDir);
  window.show();
  EXPECT_TRUE(CardTells(window, ProtectionState::AgentNotRunning));

  // The filter service runs, but no agent does: nothing protects through the agent.
  platform::ServiceConfig config;
  config.binaryPath = "C:\\Teskarun\\eFilter.sys";
  ASSERT_EQ(platform::createService(app::kFilterServiceName, config), platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::startService(app::kFilterServiceName), platform::ERROR_SUCCESS);
  EXPECT_TRUE(CardTells(window, ProtectionState::AgentNotRunning));
  ASSERT_EQ(platform::stopService(app::kFilterServiceName), platform::ERROR_SUCCESS);

  {
    // The agent's window, found by its class; its protection is off.
    auto agent = platform::MessageWindow::create(app::kAgentWindowClass, "Teskarun agent");
    ASSERT_TRUE(agent);
    EXPECT_TRUE(CardTells(window, ProtectionState::Off));
    ASSERT_EQ(platform::startService(app::kFilterServiceName), platform::ERROR_SUCCESS);
    EXPECT_TRUE(CardTells(window, ProtectionState::On));
    ASSERT_EQ(platform::stopService(app::kFilterServiceName), platform::ERROR_SUCCESS);
    EXPECT_TRUE(CardTells(window, ProtectionState::Off));
    ASSERT_EQ(platform::startService(app::kFilterServiceName), platform::ERROR_SUCCESS);
    EXPECT_TRUE(CardTells(window, ProtectionState::On));
  }
  // The agent's window went (the service still runs): the agent is not running.
  EXPECT_TRUE(CardTells(window, ProtectionState::AgentNotRunning));
}

TEST_F(SideCard, ClaimsNoProtectionBeforeItHasLooked) {
  auto agent = platform::MessageWindow::create(app::kAgentWindowClass, "Teskarun agent");
  ASSERT_TRUE(agent);
  platform::ServiceConfig config;
  ASSERT_EQ(platform::createService(app::kFilterServiceName, config), platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::startService(app::kFilterServiceName), platform::ERROR_SUCCESS);
  CRuvexDlg window(kInstallDir);
  // The template's face says protection is on; the window says nothing of the kind until it knows.
  EXPECT_EQ(CardFace(window), CRuvexDlg::kAgentNotRunningFaceId);
  EXPECT_TRUE(CardTells(window, ProtectionState::On));
}

// Past the system's limit of watched folders the card says protection is partial, and its tip how
// many folders are not watched and how to raise the limit.
TEST_F(SideCard, TellsProtectionIsPartialPastTheWatchLimitAndHowToRaiseIt) {
  platform::registerFilterDriver(app::kFilterServiceName, {.watchLimit = 3});
  auto agent = platform::MessageWindow::create(app::kAgentWindowClass, "Teskarun agent");
  ASSERT_TRUE(agent);
  platform::ServiceConfig config;
  ASSERT_EQ(platform::createService(app::kFilterServiceName, config), platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::startService(app::kFilterServiceName), platform::ERROR_SUCCESS);
  CRuvexDlg window(kInstallDir);
  window.show();
  EXPECT_TRUE(CardTells(window, ProtectionState::On));
  {
    auto device = platform::openDevice("\\\\.\\eFilter");
    ASSERT_TRUE(device);
    std::vector<uint8_t> answer;
    const std::vector<uint8_t> driveC{1u << ('C' - 'A'), 0, 0, 0};
    ASSERT_EQ(device->ioControl(platform::FILTER_IOCTL_ATTACH, {}, &answer, 0), platform::ERROR_SUCCESS);
    ASSERT_EQ(device->ioControl(platform::FILTER_IOCTL_ENABLE, {}, &answer, 0), platform::ERROR_SUCCESS);
    ASSERT_EQ(device->ioControl(platform::FILTER_IOCTL_SET_DRIVES, driveC, &answer, 4), platform::ERROR_SUCCESS);
    EXPECT_TRUE(CardTells(window, ProtectionState::Partial));
    const auto coverage = platform::filterWatchState(app::kFilterServiceName);
    ASSERT_TRUE(coverage);
    const std::string tip =
        window.Control<common::CBackGrdButton>(CRuvexDlg::IDC_PROTECTION_CARD)->toolTip().toStdString();
    EXPECT_NE(tip.find("fs.inotify.max_user_watches = 3"), std::string::npos) << tip;
    EXPECT_NE(tip.find(std::to_string(coverage->unwatchedFolders)), std::string::npos) << tip;
    EXPECT_NE(
        tip.find("sudo sysctl fs.inotify.max_user_watches=" + std::to_string(platform::suggestedWatchLimit(*coverage))),
        std::string::npos)
        << tip;
    device->ioControl(platform::FILTER_IOCTL_DETACH, {}, &answer, 0);
  }
  // Watching everything again (here: nothing any more), the card no longer says partial.
  EXPECT_TRUE(CardTells(window, ProtectionState::On));
  EXPECT_TRUE(window.Control<common::CBackGrdButton>(CRuvexDlg::IDC_PROTECTION_CARD)->toolTip().isEmpty());
}

// The real agent, started as the autorun entry starts it, beside the main window.
class SideCardWithTheAgent : public sentineltest::AgentInstallation {
 protected:
  void SetUp() override {
    AgentInstallation::SetUp();
    testsupport::QtTestApplication();
    std::filesystem::create_directories(Host() / "temp");
    std::filesystem::copy_file(std::filesystem::path(TESKAR_INSTALL_DIR) / "kor.dll", Host() / "kor.dll");
    common::SetCurrentResourceModule(common::ResourceModule::Load((Host() / "kor.dll").string()));
    ASSERT_TRUE(common::CurrentResourceModule());
    app::Context() = {.installDir = "C:\\Teskarun", .commonCaption = common::ResourceText(4997)};
  }
  void TearDown() override {
    AgentInstallation::TearDown();
    CEnvConfig::DestroyInstance();
    common::SetCurrentResourceModule(nullptr);
  }

  static bool CardTells(const CRuvexDlg& window, app::ProtectionState state) {
    return QTest::qWaitFor([&] { return window.ShownProtectionState() == state && CardFace(window) == FaceOf(state); },
                           int(std::chrono::milliseconds(testsupport::kPeerPatience).count()));
  }

  testsupport::RecordingMessageBoxes boxes;
};

TEST_F(SideCardWithTheAgent, TellsWhatTheRunningAgentDoes) {
  CRuvexDlg window("C:\\Teskarun");
  window.show();
  EXPECT_TRUE(CardTells(window, app::ProtectionState::AgentNotRunning));

  WriteEnvConf("10100000");  // protection on at the agent's start
  platform::ProcessHandle& agent = StartAgent("/boot");
  EXPECT_TRUE(CardTells(window, app::ProtectionState::On));
  // tunedesk's settings turn it off, and on again.
  ASSERT_TRUE(Post(app::WM_AGENT_PROTECTION_OFF));
  EXPECT_TRUE(CardTells(window, app::ProtectionState::Off));
  ASSERT_TRUE(Post(app::WM_AGENT_PROTECTION_ON));
  EXPECT_TRUE(CardTells(window, app::ProtectionState::On));
  // The agent is ended from outside, as a crash would end it: its window and service go with it.
  agent.terminate(9);
  EXPECT_TRUE(CardTells(window, app::ProtectionState::AgentNotRunning));

  // Started with INIT saying off, it runs without protection.
  WriteEnvConf("00100000");
  StartAgent("/boot");
  EXPECT_TRUE(CardTells(window, app::ProtectionState::Off));
  ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT));
  EXPECT_TRUE(CardTells(window, app::ProtectionState::AgentNotRunning));
}

}  // namespace
