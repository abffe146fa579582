// Spot checks of the demo machine: every page of the suite has something to find.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/system/file_version.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "tests/support/scratch_folder.h"
#include "tools/teskarun-demo/demo_machine.h"

namespace {

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// One demo machine is built for the whole suite in SetUpTestSuite and freed in TearDownTestSuite.
// The tests only read it, so their order does not matter.
class DemoMachine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held through a static pointer because the suite hooks are static; it stays null outside the
    // suite.
    scratch_ = new testsupport::ScratchFolder;
    demo::CreateDemoMachine(scratch_->path() / "machine", {.userName = "demo"});
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  // Host path of a file on the machine's C: drive, for checks that go to the file system directly.
  static fs::path OnDriveC(const std::string& relative) { return scratch_->path() / "machine" / "drive_c" / relative; }

  // Each test object selects the shared machine for its lifetime. It reads scratch_, so it relies
  // on SetUpTestSuite having run first.
  prefixtool::PrefixSelection selection{scratch_->path() / "machine"};
  static testsupport::ScratchFolder* scratch_;
};
testsupport::ScratchFolder* DemoMachine::scratch_ = nullptr;

// Ends in a backslash, so subkey names are appended directly.
const std::string kExplorer = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";

TEST_F(DemoMachine, StartupProgramsHaveRunValuesShortcutsAndVersionInformation) {
  EXPECT_EQ(platform::RegReadString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "OneDrive"),
            "\"C:\\users\\demo\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe\" /background");
  common::CVersion version;
  // OneDrive.exe carries version information with these fields. upd.exe has none that Read
  // accepts, so startup entries exist both with and without publisher details.
  ASSERT_TRUE(version.Read("C:\\users\\demo\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe", 0x0409));
  EXPECT_EQ(version.CompanyName(), "Microsoft Corporation");
  EXPECT_EQ(version.FileVersion(), "17.3.6816.313");
  EXPECT_EQ(version.LegalCopyright(), "(c) Microsoft Corporation. All rights reserved.");
  EXPECT_FALSE(version.Read("C:\\users\\demo\\AppData\\Roaming\\NoName\\upd.exe", 0x0409));
  // Only the presence of the machine-wide Run value is checked.
  EXPECT_TRUE(
      platform::RegReadString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "NvCplDaemon"));
  EXPECT_TRUE(fs::exists(
      OnDriveC("users/demo/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/StartUp/Adobe Gamma Loader.lnk")));
  EXPECT_TRUE(fs::exists(OnDriveC("ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp/Office Startup.lnk")));
}

TEST_F(DemoMachine, ServicesHaveStartTypesTheOptimizerChanges) {
  // Three services with fixed start types for the optimizer page, checked alongside the TCP/IP
  // DefaultTTL and a prefetch file.
  for (const auto& [name, startType] :
       {std::pair{"Messenger", 2u}, std::pair{"srservice", 3u}, std::pair{"wuauserv", 2u}}) {
    platform::ServiceConfig config;
    ASSERT_EQ(platform::queryServiceConfig(name, &config), platform::ERROR_SUCCESS) << name;
    EXPECT_EQ(config.startType, startType) << name;
  }
  EXPECT_EQ(platform::RegReadDword(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters",
                                   "DefaultTTL"),
            128u);
  EXPECT_TRUE(fs::exists(OnDriveC("windows/Prefetch/NTOSBOOT-B00DFAAD.pf")));
}

TEST_F(DemoMachine, CleanersFindJunkLogsDialogHistoryAndUsageTraces) {
  // Disk: temporary files and log files outside them.
  EXPECT_FALSE(fs::is_empty(OnDriveC("windows/temp")));
  EXPECT_TRUE(fs::exists(OnDriveC("Games/Demo Racer/Error.LOG")));
  EXPECT_TRUE(fs::exists(OnDriveC("users/demo/Local Settings/Temp/install_2024.log")));
  // Registry: the dialog history names a file that exists, a folder and a missing file.
  const std::string mru = kExplorer + "ComDlg32\\OpenSaveMRU\\*";
  // Value "a" names an existing file and "b" a folder. Dereferencing assumes both values are
  // present.
  EXPECT_TRUE(platform::fileExists(*platform::RegReadString(HKEY_CURRENT_USER, mru, "a")));
  EXPECT_TRUE(platform::directoryExists(*platform::RegReadString(HKEY_CURRENT_USER, mru, "b")));
  // History: cookies, typed addresses, Run history, recent documents, URL history, media player.
  EXPECT_GE(std::distance(fs::directory_iterator(OnDriveC("users/demo/AppData/Local/Microsoft/Windows/INetCookies")),
                          fs::directory_iterator()),
            3);
  EXPECT_EQ(platform::RegReadString(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\TypedURLs", "url1"),
            "http://www.example.com/");
  // MRUList orders the five Run history entries, with e listed first.
  EXPECT_EQ(platform::RegReadString(HKEY_CURRENT_USER, kExplorer + "RunMRU", "MRUList"), "edcba");
  EXPECT_TRUE(fs::exists(OnDriveC("users/demo/AppData/Roaming/Microsoft/Windows/Recent/notes.txt.lnk")));
  std::vector<platform::UrlHistoryEntry> visited;
  // The URL history holds exactly three entries.
  ASSERT_EQ(platform::enumUrlHistory(&visited), platform::ERROR_SUCCESS);
  EXPECT_EQ(visited.size(), 3u);
  EXPECT_EQ(platform::RegReadDword(HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Preferences", "DisableMRU"),
            0u);
}

TEST_F(DemoMachine, TheRecycleBinHoldsDeletedFiles) {
  std::vector<std::string> originals;
  // Only the original paths are kept, compared without regard to order.
  for (const platform::RecycledItem& item : platform::listRecycleBin()) originals.push_back(item.originalPath);
  EXPECT_THAT(originals, ::testing::UnorderedElementsAre("C:\\users\\demo\\Documents\\old_draft.docx",
                                                         "C:\\users\\demo\\Desktop\\unused_notes.txt"));
  // A recycled file no longer exists at its original place.
  EXPECT_FALSE(fs::exists(OnDriveC("users/demo/Documents/old_draft.docx")));
}

}  // namespace
