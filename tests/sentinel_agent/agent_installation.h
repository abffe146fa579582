#pragma once
// A temporary machine with the agent installed in C:\Teskarun: the built sentinel.exe and
// tray_kor.dll, env.conf, the db folder and a stand-in for every program the agent starts. Agents
// started by a test are ended when it ends.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/protected_db/protected_db.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "tests/support/http_test_server.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tests/virus_engine/virus_fixture.h"

namespace sentineltest {

namespace fs = std::filesystem;

inline constexpr char kAgentClass[] = "Teskarun::MAIN";

class AgentInstallation : public ::testing::Test {
 protected:
  // InstallDir as the agent computes it, with its trailing backslash.
  explicit AgentInstallation(std::string installDir = "C:\\Teskarun\\") : kInstallDir(std::move(installDir)) {}
  const std::string kInstallDir;

  void SetUp() override {
    // Agents started by the tests run headless; their boxes go to standard error.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    // Their requests to the maker's servers reach the test's proxy on 127.0.0.1, and no further.
    qputenv("http_proxy", QByteArray::fromStdString(proxy.url("/")));
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    proxy.answerWith([this](const testsupport::RecordedRequest& request) {
      std::lock_guard lock(replyMutex_);
      if (request.target.find("/Count/nteskar_check.php") != std::string::npos)
        return testsupport::HttpReply{.body = "counted"};
      if (request.target.find("version_list") != std::string::npos) return testsupport::HttpReply{.body = versionList_};
      return testsupport::HttpReply{.status = 404, .reason = "Not Found"};
    });
    fs::create_directories(Host() / "db");
    std::error_code error;
    fs::create_hard_link(SENTINEL_PROGRAM, Host() / "sentinel.exe", error);
    if (error) fs::copy_file(SENTINEL_PROGRAM, Host() / "sentinel.exe");
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "tray_kor.dll", Host() / "tray_kor.dll");
    InstallStandIn("tunedesk.exe");
    WriteEnvConf("00000000");
    virus_tests::WriteAvDatabase(
        kInstallDir.ends_with('\\') ? kInstallDir.substr(0, kInstallDir.size() - 1) : kInstallDir, 1,
        {virus_tests::BodyRow("Test.Agent", virus_tests::kBodyMarkerHex)});
  }

  void TearDown() override {
    for (platform::ProcessHandle& agent : agents_)
      if (!agent.waitForExit(0)) agent.terminate(9);
  }

  fs::path Host() const { return platform::resolveWindowsPath(kInstallDir).hostPath; }

  void InstallStandIn(const std::string& name) const {
    fs::copy_file(SENTINEL_STAND_IN, Host() / name, fs::copy_options::overwrite_existing);
  }

  void WriteEnvConf(const std::string& init, const std::string& check = "") const {
    testsupport::writeFile(Host() / "env.conf",
                           "CHECK = \"" + check + "\"\r\nENGINE_VER = \"1.4.6/24.05.20\"\r\nINIT = \"" + init +
                               "\"\r\nOPTION = \"1100101\"\r\nOriginalWallpaper = \"\"\r\n"
                               "PROG_VER = \"1.0.0.3/2024-05-20\"\r\nSTART = \"\"\r\nWallpaper = \"\"");
  }

  // DB\TeskarunConf.xdb with the table scan_schedule holding the rows ("1, 0, 0, 15, '0930'").
  void WriteSchedule(const std::vector<std::string>& rows) const {
    common::CProtectedDB database((Host() / "db" / "TeskarunConf.xdb").string(), true);
    database.Database().ExecuteUpdate("DROP TABLE IF EXISTS scan_schedule;");
    database.Database().ExecuteUpdate(
        "CREATE TABLE scan_schedule(month_flag INTEGER NOT NULL, week_flag INTEGER NOT NULL, day_flag INTEGER NOT NULL,"
        " arg INTEGER NOT NULL, time VARCHAR(4) NOT NULL);");
    for (const std::string& row : rows)
      database.Database().ExecuteUpdate("INSERT INTO scan_schedule VALUES(" + row + ");");
  }

  // The command lines a stand-in was started with, each as its arguments after argv[0].
  std::vector<std::vector<std::string>> Starts(const std::string& name) const {
    std::vector<std::vector<std::string>> starts;
    const std::string prefix = name + ".report.";
    for (const auto& entry : fs::directory_iterator(Host())) {
      if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
      std::vector<std::string> arguments;
      const std::string report = testsupport::readFile(entry.path());
      size_t start = report.find('\n') + 1;  // after argv[0]
      for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        arguments.push_back(report.substr(start, end - start));
      starts.push_back(arguments);
    }
    return starts;
  }
  bool NoStandInRuns(const std::string& name) const {
    const auto processes = platform::listProcesses();
    return std::none_of(processes.begin(), processes.end(),
                        [&](const platform::ProcessEntry& process) { return process.imagePath == kInstallDir + name; });
  }

  // Starts C:\Teskarun\sentinel.exe with the arguments, as the autorun entry or a user does.
  platform::ProcessHandle& StartAgent(const std::string& arguments) {
    auto started = platform::startProcess(kInstallDir + "sentinel.exe" + (arguments.empty() ? "" : " " + arguments));
    EXPECT_TRUE(started) << started.message;
    agents_.push_back(std::move(started.process));
    return agents_.back();
  }

  static platform::WindowHandle AgentWindow() { return platform::findWindow(kAgentClass, ""); }
  static bool Post(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
    return platform::postMessage(AgentWindow(), message, wParam, lParam);
  }
  static uint32_t ProtectionState() {
    uint32_t state = 0;
    return platform::queryServiceState("eFilter", &state) == platform::ERROR_SUCCESS ? state : 0;
  }

  // What the update server's list holds (empty: no updates).
  void ListVersions(const std::string& text) {
    std::lock_guard lock(replyMutex_);
    versionList_ = text;
  }
  // The requests that went out through the proxy to a URL holding the text.
  std::vector<testsupport::RecordedRequest> ProxiedRequests(const std::string& part) const {
    std::vector<testsupport::RecordedRequest> found;
    for (const auto& request : proxy.requests())
      if (request.target.find(part) != std::string::npos) found.push_back(request);
    return found;
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::HttpTestServer proxy;

 private:
  std::mutex replyMutex_;
  std::string versionList_;
  std::deque<platform::ProcessHandle> agents_;
};

}  // namespace sentineltest
