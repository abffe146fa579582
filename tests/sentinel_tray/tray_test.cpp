// The agent's tray icon on a real desktop (Xvfb and a small panel): docked where a notification
// area exists, said on standard error where none does, and back when the panel starts again.
#include <gtest/gtest.h>

#include "platform/messages.h"
#include "sentinel/sentinel_ids.h"
#include "tests/sentinel_agent/agent_installation.h"
#include "tests/sentinel_tray/tray_desktop.h"

namespace sentineltest {
namespace {

using testsupport::eventually;

class TrayTest : public AgentInstallation {
 protected:
  void SetUp() override {
    if (!TrayDesktop::Available()) GTEST_SKIP() << "Xvfb, trayer or xwininfo is not installed";
    AgentInstallation::SetUp();
    ASSERT_TRUE(desktop.Start());
  }

  // Starts the agent on the desktop as its autorun entry does, its standard error kept.
  void StartAgentOnDesktop() {
    const std::string command = "DISPLAY=" + desktop.Display() + " QT_QPA_PLATFORM=xcb exec -a " +
                                testsupport::ShellQuoted(kInstallDir + "sentinel.exe") + " " +
                                testsupport::ShellQuoted((Host() / "sentinel.exe").string()) + " /boot 2> " +
                                testsupport::ShellQuoted(errors.string());
    agentPid = desktop.Background(command, "agent");
    ASSERT_TRUE(eventually([] { return bool(AgentWindow()); }));
  }
  std::string Errors() const { return fs::exists(errors) ? testsupport::readFile(errors) : ""; }
  void EndAgent() {
    ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT));
    EXPECT_TRUE(eventually([] { return !AgentWindow(); }));
    agentPid.clear();
  }
  void TearDown() override {
    TrayDesktop::End(agentPid);
    AgentInstallation::TearDown();
  }
  static fs::path Pictures() { return fs::path(TESKAR_TEST_PICTURES); }

  TrayDesktop desktop;
  testsupport::ScratchFolder scratch;
  fs::path errors = scratch / "agent.stderr";
  std::string agentPid;
};

TEST_F(TrayTest, WithANotificationAreaTheIconIsDockedAndGoesWithTheExit) {
  ASSERT_TRUE(desktop.StartPanel());
  EXPECT_FALSE(desktop.IconDocked());
  StartAgentOnDesktop();
  ASSERT_TRUE(eventually([&] { return desktop.IconDocked(); })) << desktop.Tree();
  desktop.SavePicture(Pictures() / "sentinel_tray_docked.png");
  EXPECT_EQ(Errors().find("no system tray"), std::string::npos) << Errors();
  EndAgent();
  EXPECT_TRUE(eventually([&] { return !desktop.IconDocked(); })) << desktop.Tree();
}

TEST_F(TrayTest, WithoutOneTheAgentSaysSoAndTheIconComesWhenAPanelStartsAndAgainAfterItRestarts) {
  StartAgentOnDesktop();
  ASSERT_TRUE(eventually([&] { return Errors().find("no system tray is available") != std::string::npos; }))
      << Errors();
  ASSERT_TRUE(desktop.StartPanel());
  ASSERT_TRUE(eventually([&] { return desktop.IconDocked(); })) << desktop.Tree();
  // The panel ends and starts again, as a shell restarts: the icon comes back.
  desktop.StopPanel();
  ASSERT_TRUE(eventually([&] { return desktop.Tree().find("\"panel\"") == std::string::npos; }));
  ASSERT_TRUE(desktop.StartPanel());
  EXPECT_TRUE(eventually([&] { return desktop.IconDocked(); })) << desktop.Tree();
  EndAgent();
}

}  // namespace
}  // namespace sentineltest
