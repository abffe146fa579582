// refresher.exe as the suite runs it: a copy in the Windows folder started with InstallDir, reaching
// the list address of its language module through the machine's proxy, here the local update server
// (teskarun-update-server) serving a folder made by its own make-list, signed with its own key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "common/env_config/EnvConfig.h"
#include "common/protected_db/protected_db.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "tests/support/http_test_server.h"
#include "tests/support/joined_rows.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// The installation's settings before any update. The tests check that ENGINE_VER and PROG_VER are
// rewritten from the list.
constexpr const char* kEnvConf =
    "CHECK = \"\"\r\nENGINE_VER = \"1.4.6/24.05.20\"\r\nINIT = \"10101000\"\r\nOPTION = \"1100101\"\r\n"
    "OriginalWallpaper = \"\"\r\nPROG_VER = \"1.0.0.3/2024-05-20\"\r\nSTART = \"\"\r\nWallpaper = \"\"";

// The program path is quoted, so a path with spaces stays one argument.
std::string Tool(const std::string& arguments) { return testsupport::quoted(UPDATE_SERVER_PROGRAM) + " " + arguments; }

// Runs the update server tool to its end; its exit code.
std::optional<uint32_t> RunTool(const std::string& arguments) {
  platform::StartResult run = platform::startProcess(Tool(arguments));
  EXPECT_TRUE(run) << run.message;
  // The result is empty when no exit code was obtained.
  return testsupport::exitCodeOf(run.process);
}

class UpdaterAsAProgram : public ::testing::Test {
 protected:
  // SetUp builds the installation under the temporary prefix from the shipped databases, the
  // language module and the settings. It also places the built updater in the Windows folder, from
  // which each test starts it.
  void SetUp() override {
    fs::create_directories(installDir / "db");
    fs::create_directories(prefix.onDriveC("windows"));
    for (const char* database : {"TeskarunVersion.xdb", "TeskarunConf.xdb"})
      fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / database, installDir / "db" / database);
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "kor.dll", installDir / "kor.dll");
    writeFile(installDir / "env.conf", kEnvConf);
    fs::copy_file(REFRESHER_PROGRAM, prefix.onDriveC("windows/refresher.exe"));
  }
  void TearDown() override {
    // Each handle may never have been started, so valid() skips those. Only a process still
    // running is ended.
    for (platform::ProcessHandle* process : {&server, &agent, &mainProgram})
      if (process->valid() && !process->waitForExit(0)) process->terminate(1);
    // Tests and RunRefresher set http_proxy, and it is cleared so it does not reach later tests.
    unsetenv("http_proxy");
  }

  platform::ProcessHandle StartStandIn(const std::string& name) {
    fs::copy_file(UPDATE_STAND_IN, installDir / name);
    platform::ProcessHandle process = testsupport::startPeer((installDir / name).string(), "--stay");
    testsupport::waitForReport(installDir / (name + ".report"));
    fs::remove(installDir / (name + ".report"));
    return process;
  }

  // Serves the folder; the port the server chose.
  std::string Serve(const std::string& options) {
    const fs::path portFile = scratch / "port";
    // --port-file lets the server choose a free port and tell the test which one.
    server = testsupport::startPeer(UPDATE_SERVER_PROGRAM, "serve " + testsupport::quoted(updates.string()) +
                                                               " --quiet --port-file " +
                                                               testsupport::quoted(portFile.string()) + " " + options);
    // CR and LF are trimmed from the end one at a time, so an empty report stays empty.
    std::string port = testsupport::waitForReport(portFile);
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
    return port;
  }

  // refresher.exe from the Windows folder, as tunedesk, the agent and the notifier start it.
  std::optional<uint32_t> RunRefresher(const std::string& port) {
    // The list address comes from the language module and is not served on this machine, so it
    // reaches the server only through http_proxy. no_proxy is cleared so no host setting bypasses
    // it.
    for (const char* variable : {"no_proxy", "NO_PROXY"}) unsetenv(variable);
    setenv("http_proxy", ("http://127.0.0.1:" + port).c_str(), 1);
    // The offscreen Qt platform lets the updater's window run with no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::ProcessHandle updater =
        testsupport::startPeer(prefix.onDriveC("windows/refresher.exe").string(), "\"C:\\Teskarun\"");
    const std::optional<uint32_t> code = testsupport::exitCodeOf(updater);
    // With no exit code the updater is ended, so it cannot outlive the test.
    if (!code) updater.terminate(1);
    return code;
  }

  std::string Row(const std::string& database, const std::string& sql) {
    // The database is opened by its Windows path inside the installation, and the first row of the
    // result is joined by "|".
    common::CProtectedDB db("C:\\Teskarun\\db\\" + database, false);
    return testsupport::FirstJoinedRow(db.Database(), sql);
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder scratch;
  const fs::path installDir = prefix.onDriveC("Teskarun");
  const fs::path updates = scratch / "updates";
  platform::ProcessHandle server, agent, mainProgram;
};

TEST_F(UpdaterAsAProgram, AWholeSignedUpdateFromTheLocalServer) {
  const std::string newModule = readFile(fs::path(TESKAR_INSTALL_DIR) / "tray_kor.dll");
  // A 20000-byte database file gives the db entry a known size to compare in version_info.
  const std::string signatures(20000, 's');
  writeFile(updates / "files" / "kor.dll", newModule);
  writeFile(updates / "files" / "surveyor.exe", "new surveyor");
  writeFile(updates / "db" / "TeskarunAV01.xdb", signatures);
  // An installed file with different content, so replacing it is visible.
  writeFile(installDir / "surveyor.exe", "old surveyor");
  // The values passed here reappear below: --version as fver and PROG_VER, --engine as ENGINE_VER,
  // and --update-date as up_date in the history. --pack makes the URLs point at packed copies.
  ASSERT_EQ(RunTool("make-list " + testsupport::quoted(updates.string()) +
                    " --pack --version 2.0.0.0 --date 2024-07-01 --engine 1.5.0/24.07.01 --update-date 20240701"),
            0u);
  const fs::path privateKey = scratch / "update.key";
  // The private key stays in scratch for the server. The public key goes to InstallDir, which
  // makes the updater accept only a signed list.
  ASSERT_EQ(RunTool("keygen " + testsupport::quoted(privateKey.string()) + " " +
                    testsupport::quoted((installDir / "update_key.pem").string())),
            0u);
  // The private key file must carry no group or other permission bits.
  EXPECT_EQ(fs::status(privateKey).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  agent = StartStandIn("sentinel.exe");
  mainProgram = StartStandIn("tunedesk.exe");

  // With the key given, the server answers .sig requests for the completed list.
  const std::string port = Serve("--sign-key " + testsupport::quoted(privateKey.string()));
  EXPECT_EQ(RunRefresher(port), 0u);

  EXPECT_TRUE(agent.waitForExit(0));
  EXPECT_TRUE(mainProgram.waitForExit(0));
  EXPECT_EQ(readFile(installDir / "kor.dll"), newModule);
  EXPECT_EQ(readFile(installDir / "surveyor.exe"), "new surveyor");
  EXPECT_EQ(readFile(installDir / "db" / "TeskarunAV01.xdb"), signatures);
  for (const auto& entry : fs::recursive_directory_iterator(installDir))
    EXPECT_FALSE(entry.path().filename().string().ends_with("_____")) << entry.path();
  // fsize comes from the file, and fver from --version.
  EXPECT_EQ(Row("TeskarunVersion.xdb", "SELECT fsize, fver FROM version_info WHERE fname = 'TeskarunAV01.xdb';"),
            "20000|2.0.0.0");
  EXPECT_EQ(Row("TeskarunVersion.xdb", "SELECT fver FROM version_info WHERE fname = 'kor.dll';"), "2.0.0.0");
  // One history row for each of the three files, all dated by --update-date.
  EXPECT_EQ(Row("TeskarunConf.xdb", "SELECT count(*) FROM sysupdate WHERE up_date = '20240701';"), "3");
  CEnvConfig settings("C:\\Teskarun\\env.conf");
  EXPECT_EQ(settings.GetEngineVer(), "1.5.0/24.07.01");
  EXPECT_EQ(settings.GetProgVer(), "2.0.0.0");
  // The agent was started again, without arguments.
  EXPECT_EQ(testsupport::waitForReport(installDir / "sentinel.exe.report"), "C:\\Teskarun\\sentinel.exe\n");
}

TEST_F(UpdaterAsAProgram, AnUpdaterKilledMidDownloadLeavesTheInstallationWholeAndTheNextRunFinishes) {
  writeFile(installDir / "surveyor.exe", "old surveyor");
  fs::copy_file(UPDATE_STAND_IN, installDir / "sentinel.exe");  // started again after the update
  testsupport::HttpTestServer http;
  // 12 is the length of "new surveyor", the body the server sends. The MD5 field is empty.
  const std::string list = "surveyor.exe;12;2024-07-01;2.0;FILE;;" + http.url("/files/surveyor.exe") + ";;;1/2;0;1\r\n";
  std::promise<void> release;
  // A shared future lets the server thread block on the promise until the test releases it.
  std::shared_future<void> released = release.get_future().share();
  // Atomic, because the server thread counts requests while the test thread reads the count.
  std::atomic<int> fileRequests{0};
  http.answerWith([&](const testsupport::RecordedRequest& request) {
    if (request.target.ends_with("version_list.txt")) return testsupport::HttpReply{.body = list};
    // The first download hangs until the updater has been ended.
    if (fileRequests++ == 0) released.wait();
    return testsupport::HttpReply{.body = "new surveyor"};
  });
  for (const char* variable : {"no_proxy", "NO_PROXY"}) unsetenv(variable);
  setenv("http_proxy", http.url("").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::ProcessHandle updater =
      testsupport::startPeer(prefix.onDriveC("windows/refresher.exe").string(), "\"C:\\Teskarun\"");
  // The download has begun, so the updater is ended in the middle of the transfer.
  ASSERT_TRUE(testsupport::eventually([&] { return fileRequests.load() > 0; }));
  ASSERT_TRUE(updater.terminate(1));
  // Released only after the kill, so the blocked server thread can return and the server can stop.
  release.set_value();

  EXPECT_EQ(readFile(installDir / "surveyor.exe"), "old surveyor");
  // The shipped row for surveyor.exe is untouched, as is the installed file.
  EXPECT_EQ(Row("TeskarunVersion.xdb", "SELECT fver FROM version_info WHERE fname = 'surveyor.exe';"), "1.0.0.1");
  // The next updater takes over the ended one's mutex, clears its leftovers and installs.
  const std::string port = http.url("").substr(http.url("").rfind(':') + 1);
  EXPECT_EQ(RunRefresher(port), 0u);
  EXPECT_EQ(readFile(installDir / "surveyor.exe"), "new surveyor");
  EXPECT_EQ(Row("TeskarunVersion.xdb", "SELECT fver FROM version_info WHERE fname = 'surveyor.exe';"), "2.0");
  // The partial download of the ended run, named with the download suffix, is gone.
  EXPECT_FALSE(fs::exists(installDir / "surveyor.exe_____"));
}

// The suite may lie anywhere, also outside the machine's own drives (Z:): started from the Windows
// folder, the updater still finds the programs that run from InstallDir, ends them before it
// replaces their files and starts the agent again; a program of the same name elsewhere is left.
TEST_F(UpdaterAsAProgram, StartedFromTheWindowsFolderItEndsTheSuiteWhereverInstallDirLiesAndRestartsTheAgent) {
  // A folder outside the prefix's drive C. The ASSERT below requires that it maps to a Windows
  // path on Z:.
  const fs::path hostInstall = scratch / "Teskarun on Z";
  fs::create_directories(hostInstall / "db");
  for (const char* database : {"TeskarunVersion.xdb", "TeskarunConf.xdb"})
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / database, hostInstall / "db" / database);
  fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "kor.dll", hostInstall / "kor.dll");
  writeFile(hostInstall / "env.conf", kEnvConf);
  writeFile(hostInstall / "surveyor.exe", "old surveyor");
  // Like StartStandIn, but from any folder, so the same name can run from two places.
  const auto startFrom = [](const fs::path& folder, const std::string& name) {
    fs::copy_file(UPDATE_STAND_IN, folder / name);
    platform::ProcessHandle process = testsupport::startPeer((folder / name).string(), "--stay");
    testsupport::waitForReport(folder / (name + ".report"));
    fs::remove(folder / (name + ".report"));
    return process;
  };
  agent = startFrom(hostInstall, "sentinel.exe");
  mainProgram = startFrom(hostInstall, "tunedesk.exe");
  fs::create_directories(prefix.onDriveC("Other"));
  // A program of the agent's name running elsewhere, which the update must leave alone.
  platform::ProcessHandle bystander = startFrom(prefix.onDriveC("Other"), "sentinel.exe");

  testsupport::HttpTestServer http;
  const std::string list = "surveyor.exe;12;2024-07-01;2.0;FILE;;" + http.url("/files/surveyor.exe") + ";;;1/2;0;1\r\n";
  http.answerWith([&](const testsupport::RecordedRequest& request) {
    return request.target.ends_with("version_list.txt") ? testsupport::HttpReply{.body = list}
                                                        : testsupport::HttpReply{.body = "new surveyor"};
  });
  for (const char* variable : {"no_proxy", "NO_PROXY"}) unsetenv(variable);
  setenv("http_proxy", http.url("").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The Z: path the updater is given in place of C:\Teskarun.
  const std::string installDirArgument = platform::toWindowsPath(hostInstall);
  ASSERT_TRUE(installDirArgument.starts_with("Z:")) << installDirArgument;
  platform::ProcessHandle updater =
      testsupport::startPeer(prefix.onDriveC("windows/refresher.exe").string(), "\"" + installDirArgument + "\"");
  EXPECT_EQ(testsupport::exitCodeOf(updater), 0u);

  EXPECT_TRUE(agent.waitForExit(0));
  EXPECT_TRUE(mainProgram.waitForExit(0));
  // Still running, so only the programs of InstallDir were ended.
  EXPECT_FALSE(bystander.waitForExit(0));
  // Ended here, because TearDown only knows server, agent and mainProgram.
  bystander.terminate(1);
  EXPECT_EQ(readFile(hostInstall / "surveyor.exe"), "new surveyor");
  // The agent was started again, from InstallDir, without arguments.
  EXPECT_EQ(testsupport::waitForReport(hostInstall / "sentinel.exe.report"), installDirArgument + "\\sentinel.exe\n");
}

}  // namespace
