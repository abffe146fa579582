// The agent as a real process: one instance, the start page, the orders tunedesk posts, the ways it
// ends, and the scheduled scan.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "common/registry/well_known_keys.h"
#include "platform/registry.h"
#include "sentinel/sentinel_ids.h"
#include "tests/sentinel_agent/agent_installation.h"
#include "tests/support/shell_quoted.h"

namespace sentineltest {
namespace {

using testsupport::eventually;
using testsupport::exitCodeOf;

using AgentProcess = AgentInstallation;

TEST_F(AgentProcess, ASecondAgentEndsWithOneAndTheUsersStartStillOpensPageOne) {
  StartAgent("/boot");
  ASSERT_TRUE(eventually([] { return bool(AgentWindow()); }));
  const platform::WindowHandle first = AgentWindow();

  platform::ProcessHandle& second = StartAgent("");
  EXPECT_EQ(exitCodeOf(second), 1u);
  ASSERT_TRUE(eventually([&] { return Starts("tunedesk.exe").size() == 1; }));
  EXPECT_EQ(Starts("tunedesk.exe")[0], std::vector<std::string>{"1"});
  // The first one runs on, with its window.
  EXPECT_EQ(AgentWindow(), first);
  EXPECT_TRUE(platform::isWindow(first));
}

TEST_F(AgentProcess, OnlyAStartWithExactlyOneArgumentLeavesTunedeskClosed) {
  struct Case {
    const char* arguments;
    bool opensPageOne;
  };
  const Case cases[] = {{"", true}, {"/boot", false}, {"anything", false}, {"/boot again", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    for (const auto& entry : fs::directory_iterator(Host()))
      if (entry.path().filename().string().rfind("tunedesk.exe.report.", 0) == 0) fs::remove(entry.path());
    platform::ProcessHandle& agent = StartAgent(c.arguments);
    ASSERT_TRUE(eventually([] { return bool(AgentWindow()); }));
    // A page opened from the menu afterwards: every start the agent made before it has reported
    // once no stand-in runs any more.
    ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_OPTIMIZATION));
    ASSERT_TRUE(eventually([&] {
      for (const auto& start : Starts("tunedesk.exe"))
        if (start == std::vector<std::string>{"2"}) return NoStandInRuns("tunedesk.exe");
      return false;
    }));
    std::vector<std::vector<std::string>> expected;
    if (c.opensPageOne) expected.push_back({"1"});
    expected.push_back({"2"});
    std::vector<std::vector<std::string>> starts = Starts("tunedesk.exe");
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, expected);
    ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT));
    EXPECT_EQ(exitCodeOf(agent), 0u);
  }
}

// The desktop starts the agent at every log-in; the machine's Run value (the settings page's "start
// with Windows") decides whether it stays: without it, or with it empty, the agent ends at once.
TEST_F(AgentProcess, TheDesktopsAutostartStartsTheAgentOnlyWhenTheRunValueAsksForIt) {
  const std::string runKey = common::keys::kRun;
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) ASSERT_EQ(platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, runKey, "Teskarun", value), 0);
    platform::ProcessHandle& unwanted = StartAgent("/autostart");
    EXPECT_EQ(exitCodeOf(unwanted), 0u);
    EXPECT_FALSE(AgentWindow());
  }
  ASSERT_EQ(
      platform::RegWriteString(platform::HKEY_LOCAL_MACHINE, runKey, "Teskarun", kInstallDir + "sentinel.exe /boot"),
      0);
  platform::ProcessHandle& agent = StartAgent("/autostart");
  ASSERT_TRUE(eventually([] { return bool(AgentWindow()); }));
  // A start at log-on: no page of tunedesk.
  ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT));
  EXPECT_EQ(exitCodeOf(agent), 0u);
  EXPECT_TRUE(Starts("tunedesk.exe").empty());
}

TEST_F(AgentProcess, TunedesksOrdersStartAndStopProtectionAndExitStopsIt) {
  platform::ProcessHandle& agent = StartAgent("/boot");
  ASSERT_TRUE(eventually([] { return bool(AgentWindow()); }));
  EXPECT_NE(ProtectionState(), platform::SERVICE_RUNNING);  // INIT says off

  ASSERT_TRUE(Post(sentinel::WM_AGENT_PROTECTION_ON));
  EXPECT_TRUE(eventually([] { return ProtectionState() == platform::SERVICE_RUNNING; }));
  platform::ServiceConfig config;
  ASSERT_EQ(platform::queryServiceConfig("eFilter", &config), platform::ERROR_SUCCESS);
  EXPECT_EQ(config.serviceType, platform::SERVICE_KERNEL_DRIVER);
  EXPECT_EQ(config.startType, platform::SERVICE_DEMAND_START);
  EXPECT_EQ(config.binaryPath, "C:\\Teskarun\\eFilter.sys");
  EXPECT_EQ(config.displayName, "Teskar virus filter");

  ASSERT_TRUE(Post(sentinel::WM_AGENT_PROTECTION_OFF));
  EXPECT_TRUE(eventually([] { return ProtectionState() == platform::SERVICE_STOPPED; }));
  ASSERT_TRUE(Post(sentinel::WM_AGENT_PROTECTION_ON));
  EXPECT_TRUE(eventually([] { return ProtectionState() == platform::SERVICE_RUNNING; }));

  ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT));
  EXPECT_EQ(exitCodeOf(agent), 0u);
  EXPECT_EQ(ProtectionState(), platform::SERVICE_STOPPED);
  EXPECT_FALSE(AgentWindow());
}

TEST_F(AgentProcess, EveryWayOfEndingStopsProtectionAndEndsWithZero) {
  WriteEnvConf("10100000");  // protection on at start
  struct Case {
    const char* name;
    std::function<void(platform::ProcessHandle&)> end;
  };
  const Case cases[] = {
      {"exit command", [](platform::ProcessHandle&) { Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT); }},
      {"command 105 from any process",
       [](platform::ProcessHandle&) { Post(platform::WM_COMMAND, sentinel::ID_DESTROY_AGENT); }},
      {"WM_CLOSE", [](platform::ProcessHandle&) { Post(platform::WM_CLOSE); }},
      {"system close", [](platform::ProcessHandle&) { Post(platform::WM_SYSCOMMAND, sentinel::SC_CLOSE); }},
      {"end of the session",
       [](platform::ProcessHandle& agent) { std::system(("kill -TERM " + std::to_string(agent.pid())).c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ProcessHandle& agent = StartAgent("/boot");
    ASSERT_TRUE(eventually([] { return ProtectionState() == platform::SERVICE_RUNNING; }));
    c.end(agent);
    EXPECT_EQ(exitCodeOf(agent), 0u);
    EXPECT_EQ(ProtectionState(), platform::SERVICE_STOPPED);
    EXPECT_FALSE(AgentWindow());
  }
}

// The local time's HHMM, once the minute has more than ten seconds left (so it does not turn while
// the test works).
std::string CurrentMinute() {
  for (;;) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (local.tm_sec < 50) {
      char text[8];
      std::strftime(text, sizeof text, "%H%M", &local);
      return text;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

TEST_F(AgentProcess, AReloadedScheduleForThisMinuteOpensTheVirusPageOnce) {
  WriteSchedule({});
  StartAgent("/boot");
  ASSERT_TRUE(eventually([] { return bool(AgentWindow()); }));

  WriteSchedule({"0, 0, 1, 0, \"" + CurrentMinute() + "\""});
  ASSERT_TRUE(Post(sentinel::WM_AGENT_RELOAD_SCHEDULE));
  ASSERT_TRUE(eventually([&] { return Starts("tunedesk.exe").size() == 1; }));
  EXPECT_EQ(Starts("tunedesk.exe")[0], (std::vector<std::string>{"8", "/schedule"}));
  // Reloading again within the minute starts nothing more.
  ASSERT_TRUE(Post(sentinel::WM_AGENT_RELOAD_SCHEDULE));
  ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_SETTINGS));
  ASSERT_TRUE(eventually([&] { return Starts("tunedesk.exe").size() == 2 && NoStandInRuns("tunedesk.exe"); }));
  EXPECT_EQ(Starts("tunedesk.exe").size(), 2u);
}

TEST_F(AgentProcess, AScanMissedWhileTheAgentWasNotRunningOpensTheVirusPageAtTheNextStart) {
  // A daily scan at midnight, last handled two days ago.
  WriteSchedule({"0, 0, 1, 0, \"0000\""});
  const std::time_t twoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;
  testsupport::writeFile(Host() / "ScheduledScan.dat", std::to_string(twoDaysAgo) + " 001 0 0 0 0\r\n");
  StartAgent("/boot");
  ASSERT_TRUE(eventually([&] { return Starts("tunedesk.exe").size() == 1; }));
  EXPECT_EQ(Starts("tunedesk.exe")[0], (std::vector<std::string>{"8", "/schedule"}));
}

// The host's timer asks teskarun-schedule-check, installed beside the agent, whether to scan: only
// for a moment of the schedule not yet handled, once, and never while the agent runs (which then
// scans the moment itself, as the stamp it shares with the check keeps).
TEST_F(AgentProcess, TheTimersCheckCallsForAScanOnlyWhenTheAgentDoesNotRun) {
  fs::copy_file(SCHEDULE_CHECK, Host() / "teskarun-schedule-check");
  const auto Check = [&](const std::string& environment = "") {
    const std::string command =
        environment + testsupport::ShellQuoted((Host() / "teskarun-schedule-check").string()) + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(Check(), 1);  // no configuration database: no schedule
  WriteSchedule({});
  EXPECT_EQ(Check(), 1);

  // A daily scan at midnight, last handled two days ago: due once.
  WriteSchedule({"0, 0, 1, 0, \"0000\""});
  const std::time_t twoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;
  const std::string stamp = std::to_string(twoDaysAgo) + " 001 0 0 0 0\r\n";
  testsupport::writeFile(Host() / "ScheduledScan.dat", stamp);
  EXPECT_EQ(Check(), 0);
  EXPECT_EQ(Check(), 1);

  // The same moment while the agent runs: the agent scans it, the timer does not.
  testsupport::writeFile(Host() / "ScheduledScan.dat", stamp);
  StartAgent("/boot");
  ASSERT_TRUE(eventually([&] { return Starts("tunedesk.exe").size() == 1; }));
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(Starts("tunedesk.exe").size(), 1u);

  // A damaged database and a missing machine fail the timer's service.
  ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT));
  ASSERT_TRUE(eventually([] { return !AgentWindow(); }));
  testsupport::writeFile(Host() / "db" / "TeskarunConf.xdb", "damaged");
  EXPECT_EQ(Check(), 255);
  EXPECT_EQ(Check("WINEPREFIX=/nonexistent/prefix "), 255);
}

TEST_F(AgentProcess, TheVersionCheckCountsTheInstallationAndStartsHeraldForUpdates) {
  InstallStandIn("herald.exe");
  ListVersions(
      "tunedesk.exe;1843200;2024-06-01;1.0.0.9;FILE;;http://127.0.0.1:1/t.exe;;;1.4.6/24.06.01;0;20240601\r\n");
  StartAgent("/boot");
  ASSERT_TRUE(eventually([&] { return Starts("herald.exe").size() == 1; }));
  EXPECT_EQ(Starts("herald.exe")[0], std::vector<std::string>{"C:\\Teskarun"});
  const auto counts = ProxiedRequests("/Count/nteskar_check.php?_MAC_ADDR=");
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].target.rfind("http://update.teskarun.example/Count/", 0), 0u) << counts[0].target;
  EXPECT_EQ(counts[0].header("User-Agent").rfind("TESKAR CHECK : ", 0), 0u);
  EXPECT_EQ(ProxiedRequests("version_list").size(), 1u);

  // A recorded report sends nothing at the next start.
  ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT));
  ASSERT_TRUE(eventually([] { return !AgentWindow(); }));
  WriteEnvConf("00000000", "YES/counted");
  StartAgent("/boot");
  ASSERT_TRUE(eventually([&] { return ProxiedRequests("version_list").size() == 2; }));
  EXPECT_EQ(ProxiedRequests("/Count/").size(), 1u);
}

TEST_F(AgentProcess, ADamagedEnvConfLeavesEveryFlagOffAndTheAgentRuns) {
  testsupport::writeFile(Host() / "env.conf", "INIT = \"10100000\"\r\nINIT = \"1\"\r\nnot a setting\r\n");
  platform::ProcessHandle& agent = StartAgent("/boot");
  ASSERT_TRUE(eventually([] { return bool(AgentWindow()); }));
  EXPECT_NE(ProtectionState(), platform::SERVICE_RUNNING);
  ASSERT_TRUE(Post(sentinel::WM_AGENT_PROTECTION_ON));
  EXPECT_TRUE(eventually([] { return ProtectionState() == platform::SERVICE_RUNNING; }));
  ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT));
  EXPECT_EQ(exitCodeOf(agent), 0u);
}

TEST_F(AgentProcess, WithoutItsLanguageModuleTheAgentGoesOnWithoutTexts) {
  fs::remove(Host() / "tray_kor.dll");
  WriteEnvConf("10000000");
  platform::ProcessHandle& agent = StartAgent("");
  // Start-up went on: tunedesk was started, protection runs, and the end of the session ends it.
  ASSERT_TRUE(eventually([&] { return Starts("tunedesk.exe").size() == 1; }));
  EXPECT_TRUE(eventually([] { return ProtectionState() == platform::SERVICE_RUNNING; }));
  std::system(("kill -TERM " + std::to_string(agent.pid())).c_str());
  EXPECT_EQ(exitCodeOf(agent), 0u);
  EXPECT_EQ(ProtectionState(), platform::SERVICE_STOPPED);
}

// Installed below a folder whose name has blanks and Hangul: the agent's unquoted command lines
// still name the programs of its own folder.
class AgentInAFolderWithBlanks : public AgentInstallation {
 protected:
  AgentInAFolderWithBlanks() : AgentInstallation("C:\\Program Files\\테스카런 보안 Suite\\") {}
};

TEST_F(AgentInAFolderWithBlanks, TheUsersStartOpensPageOneAndTheMenuItsPages) {
  platform::ProcessHandle& agent = StartAgent("");
  ASSERT_TRUE(eventually([] { return bool(AgentWindow()); }));
  ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_SECURE_DELETE));
  ASSERT_TRUE(eventually([&] { return Starts("tunedesk.exe").size() == 2; }));
  auto starts = Starts("tunedesk.exe");
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts, (std::vector<std::vector<std::string>>{{"1"}, {"9"}}));
  ASSERT_TRUE(Post(platform::WM_COMMAND, sentinel::ID_TRAY_EXIT));
  EXPECT_EQ(exitCodeOf(agent), 0u);
}

}  // namespace
}  // namespace sentineltest
