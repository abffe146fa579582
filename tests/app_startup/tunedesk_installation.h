#pragma once
// A temporary machine with tunedesk installed in C:\Teskarun: the built kor.dll, the db and temp
// folders, recorded message boxes and the headless Qt application. Shared by the start-up and the
// main-window tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/protected_file.h"
#include "common/resources/resource_module.h"
#include "tests/support/peer_process.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace apptest {

namespace fs = std::filesystem;

class TunedeskInstallation : public ::testing::Test {
 protected:
  static constexpr const char* kInstallDir = "C:\\Teskarun";

  void SetUp() override {
    testsupport::QtTestApplication();
    fs::create_directories(HostInstallDir() / "db");
    fs::create_directories(HostInstallDir() / "temp");
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "kor.dll", HostInstallDir() / "kor.dll");
  }

  fs::path HostInstallDir() const { return prefix.onDriveC("Teskarun"); }
  fs::path HostWindowsDir() const { return prefix.onDriveC("windows"); }
  fs::path HostSystemDir() const { return prefix.onDriveC("windows/system32"); }
  // tunedesk's own path as start-up receives it.
  static std::string ProgramPath() { return std::string(kInstallDir) + "\\tunedesk.exe"; }

  // Installs the stand-in program under a name ("refresher.exe") in InstallDir.
  void InstallStandIn(const std::string& name) const {
    fs::copy_file(APP_STAND_IN, HostInstallDir() / name, fs::copy_options::overwrite_existing);
  }
  // What a stand-in at hostPath was started with (argv[0] first), once it has reported.
  static std::vector<std::string> StandInArguments(const fs::path& hostPath) {
    const std::string report = testsupport::waitForReport(hostPath.string() + ".report");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(report.substr(start, end - start));
    return lines;
  }

  void WriteEnvConf(const std::string& text) const { testsupport::writeFile(HostInstallDir() / "env.conf", text); }

  // Writes db\TeskarunConf.xdb, protected, after running the statements on a new database.
  void WriteConfigurationDatabase(const std::vector<std::string>& statements) const {
    const fs::path plain = scratch / "conf.db";
    {
      CppSQLite3DB db;
      db.Open(plain.string());
      for (const std::string& statement : statements) db.ExecuteUpdate(statement);
    }
    ASSERT_TRUE(common::Protect(plain.string(), (HostInstallDir() / "db" / "TeskarunConf.xdb").string()));
    fs::remove(plain);
  }

  // Serves the window thread until predicate() holds; false when the patience ran out first.
  static bool ServeEventsUntil(const std::function<bool()>& predicate) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kPeerPatience;
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::ScratchFolder scratch;
  testsupport::RecordingMessageBoxes boxes;
};

}  // namespace apptest
