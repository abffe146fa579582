/*
 * Prepares each agent window test: a Qt application, a temporary machine where C:\Teskarun holds a
 * copy of the installed virus history, the tray_kor.dll language module set as current for
 * resource texts, and a signature database with one row for kVirusName. Infected() builds file
 * contents that carry the bytes of kMarkerHex, the pattern in that row. Host maps a Windows path
 * to the host file under the prefix, and Write and HistoryRows use it to put files on the machine
 * and read the history back. TearDown clears the current module so no test sees another's.
 */
#pragma once
// The agent's windows in this process, headless, on a temporary machine with the agent installed in
// C:\Teskarun: its language module loaded, the installed virus history, a signature database, the
// message boxes recorded.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/protected_db/protected_db.h"
#include "common/resources/resource_module.h"
#include "platform/paths.h"
#include "tests/support/joined_rows.h"
#include "tests/support/peer_process.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/virus/virus_engine.h"

namespace sentineltest {

namespace fs = std::filesystem;

inline const std::string kMarkerHex = "9a8b7c6d5e4f30211203f4e5d6c7b8a9";
inline const std::string kVirusName = "Teskar.Window.Body";

// Turns each pair of hex characters into one byte, so the 32 characters give 16 bytes between the
// before and after lines; the at + 1 condition would drop an odd last character.
inline std::string Infected() {
  std::string bytes = "before\n";
  for (size_t at = 0; at + 1 < kMarkerHex.size(); at += 2)
    bytes += char(std::stoi(kMarkerHex.substr(at, 2), nullptr, 16));
  return bytes + "\nafter\n";
}

class AgentWindows : public ::testing::Test {
 protected:
  static constexpr const char* kInstallDir = "C:\\Teskarun\\";

  void SetUp() override {
    testsupport::QtTestApplication();
    fs::create_directories(Host("C:\\Teskarun\\db"));
    fs::copy_file(fs::path(TESKAR_INSTALL_DIR) / "db" / "TeskarunVirusSave.xdb", Host(HistoryPath()));
    common::SetCurrentResourceModule(
        common::ResourceModule::Load((fs::path(TESKAR_INSTALL_DIR) / "tray_kor.dll").string()));
    ASSERT_TRUE(common::CurrentResourceModule());
    common::CProtectedDB signatures(virus::AvDatabasePath("C:\\Teskarun", 1), true);
    signatures.Database().ExecuteUpdate(
        "CREATE TABLE virus_info (idx INTEGER, type INTEGER, mode INTEGER, signature TEXT);");
    signatures.Database().ExecuteUpdate("INSERT INTO virus_info VALUES (1, 2, 0, ?);",
                                        {kVirusName + ":0:*:" + kMarkerHex});
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  static fs::path Host(const std::string& windowsPath) { return platform::resolveWindowsPath(windowsPath).hostPath; }
  static std::string HistoryPath() { return "C:\\Teskarun\\db\\TeskarunVirusSave.xdb"; }
  static void Write(const std::string& windowsPath, const std::string& bytes) {
    fs::create_directories(Host(windowsPath).parent_path());
    testsupport::writeFile(Host(windowsPath), bytes);
  }
  static std::vector<std::string> HistoryRows(const std::string& sql) {
    common::CProtectedDB file(HistoryPath(), false);
    return testsupport::JoinedRows(file.Database(), sql);
  }

  testsupport::TemporaryPrefix prefix;
  testsupport::RecordingMessageBoxes boxes;
};

}  // namespace sentineltest
