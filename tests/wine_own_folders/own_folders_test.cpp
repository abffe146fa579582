// The user's own folders on a prefix that wineboot made: Desktop, Documents, Downloads... are links
// to the host user's home (here a scratch home, tests/support/wine_prefix.h). The demo's files and
// spyware rules are written into the machine as on any other: its Desktop trace lies in that home.
// What the suite finds there is the machine's to treat, while the links themselves, hard links' other names and
// the host folders a registry value names through Z: are left alone; Wine still starts programs on
// the machine afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/registry.h"
#include "tests/secure_delete_engine/recording_files.h"
#include "tests/spyware_engine/spyware_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wine_prefix.h"
#include "tests/virus_engine/virus_fixture.h"
#include "tools/teskarun-demo/demo_machine.h"
#include "tunedesk/cleaning/cleaning.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* kInstallDir = "C:\\Program Files\\Teskarun";

class WineOwnFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    moved = prefix.linkUsersFoldersTo(home.path());
    ASSERT_NE(std::find(moved.begin(), moved.end(), "Desktop"), moved.end()) << "wineboot made no Desktop link";
    const fs::path installDir = prefix.onDriveC("Program Files/Teskarun");
    for (const char* folder : {"db", "file_backup"}) fs::create_directories(installDir / folder);
    // The installation's own databases (the virus and spyware histories among them), as it ships them.
    for (const fs::directory_entry& shipped : fs::directory_iterator(fs::path(TESKAR_INSTALL_DIR) / "db"))
      fs::copy_file(shipped.path(), installDir / "db" / shipped.path().filename());
    demo::WriteDemoItems();
    demo::WriteDemoSignatures(kInstallDir);
    // The virus scan also looks at the running programs of InstallDir, this test's folder, where
    // other tests linked with the demo's table may run: it takes the test's own signature, whose
    // bytes no program carries, instead of the demo's.
    virus_tests::WriteAvDatabase(kInstallDir, 1, {virus_tests::BodyRow("Teskar.Body", virus_tests::kBodyMarkerHex)});
  }
  std::string Profile() const { return "C:\\users\\" + prefix.userName(); }
  // Secure deletion of one row that is not destroyed; what it reported.
  static wipetest::CollectingSink WipeOneRow(const std::string& path) {
    secure_delete::CSecureWipe wipe;
    wipetest::CollectingSink sink;
    EXPECT_EQ(wipe.Run({{1, path}}, {}, sink).rowsDestroyed, 0u) << path;
    return sink;
  }
  fs::path DesktopLink() const { return prefix.onDriveC("users/" + prefix.userName() + "/Desktop"); }
  // Where the Desktop leads: the scratch home, or its Desktop folder on a host that has one.
  fs::path DesktopHost() const { return fs::read_symlink(DesktopLink()); }

  testsupport::WinePrefixCopy prefix;
  testsupport::ScratchFolder home, elsewhere;
  std::vector<std::string> moved;
};

TEST_F(WineOwnFolders, WhatLiesOnTheDesktopIsFoundAndTreatedThroughTheLinkWhichStays) {
  const fs::path shortcut = DesktopHost() / "PopRich Deals.url";
  ASSERT_TRUE(fs::exists(shortcut)) << "the demo's Desktop trace is not in the home the Desktop leads to";
  const fs::path downloaded = DesktopHost() / "downloaded setup.exe";
  writeFile(downloaded, virus_tests::Carrying(virus_tests::kBodyMarkerHex));

  // The virus scan of the Desktop finds the infected file under the Desktop's name and treats it.
  {
    virus_tests::RecordedMessageBoxes boxes;
    virus_tests::RecordingScanObserver observer;
    virus::CVirusScanSession session(kInstallDir, 0, observer);
    ASSERT_TRUE(session.Start({Profile() + "\\Desktop"}));
    session.WaitForWorkers();
    ASSERT_EQ(session.Results().Count(), 1u);
    EXPECT_EQ(session.Results().Row(0).Path(), Profile() + "\\Desktop\\downloaded setup.exe");
    EXPECT_NE(session.Results().Row(0).virusName.find("Teskar.Body"), std::string::npos);
    session.StopOrTreat();  // idle after the scan: the treat command
    session.WaitForWorkers();
    EXPECT_EQ(session.Results().Row(0).treatment, virus::TreatmentState::Treated);
    EXPECT_FALSE(fs::exists(downloaded));
  }

  // The spyware rules find the demo's Desktop trace (code 5) through the link, and remove it.
  {
    spyware::CSpywareEngine engine(kInstallDir);
    spyware_tests::RecordingDetectionSink detected;
    engine.Detect({}, detected);
    const spyware::ProgramResult* poprich = detected.Result("PopRich Deals");
    ASSERT_NE(poprich, nullptr);
    ASSERT_TRUE(poprich->found);
    spyware::ProgramResult desktopOnly = *poprich;
    desktopOnly.registry.clear();
    desktopOnly.files.clear();
    for (const spyware::FileHit& file : poprich->files)
      if (file.name == "PopRich Deals.url") desktopOnly.files.push_back(file);
    ASSERT_EQ(desktopOnly.files.size(), 1u);
    EXPECT_EQ(desktopOnly.files[0].folder, "C:/users/" + prefix.userName() + "/Desktop");
    spyware::HitTree tree;
    tree.Add(desktopOnly);
    spyware_tests::RecordingRemovalSink removal;
    spyware::RemoveCheckedHits(tree, kInstallDir, {}, removal);
    EXPECT_EQ(removal.summary.removed, 1u);
    EXPECT_FALSE(fs::exists(shortcut));
  }

  // Secure deletion of the Desktop itself is refused, naming where it leads; nothing changes.
  {
    const std::set<fs::path> before{fs::directory_iterator(DesktopHost()), fs::directory_iterator()};
    const wipetest::CollectingSink sink = WipeOneRow(Profile() + "\\Desktop");
    ASSERT_EQ(sink.rows.size(), 1u);
    ASSERT_TRUE(sink.rows[0].second.refusedShellFolder);
    EXPECT_EQ(sink.rows[0].second.refusedShellFolder->hostFolder, DesktopHost().string());
    const std::set<fs::path> after{fs::directory_iterator(DesktopHost()), fs::directory_iterator()};
    EXPECT_EQ(after, before);
  }

  for (const std::string& link : moved)
    EXPECT_TRUE(fs::is_symlink(prefix.onDriveC("users/" + prefix.userName() + "/" + link))) << link;
  // Wine still starts a program (the demo's start-up entries may print their own lines first).
  const testsupport::WineRun started = testsupport::runWine(prefix.root(), {"cmd", "/c", "echo", "ok"});
  EXPECT_TRUE(started.output == "ok\n" || started.output.ends_with("\nok\n")) << started.output;
}

// A file of the user's Documents with another name outside the machine: overwriting it would
// destroy the outside file, so only the machine's name goes and the row is not reported destroyed.
TEST_F(WineOwnFolders, AFileHardLinkedOutsideTheMachineKeepsItsBytes) {
  const fs::path documents = fs::read_symlink(prefix.onDriveC("users/" + prefix.userName() + "/Documents"));
  writeFile(documents / "shared report.txt", "the outside name's bytes");
  fs::create_hard_link(documents / "shared report.txt", elsewhere / "outside.txt");
  const wipetest::CollectingSink sink = WipeOneRow(Profile() + "\\Documents\\shared report.txt");
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_FALSE(sink.rows[0].second.destroyed);
  EXPECT_FALSE(fs::exists(documents / "shared report.txt"));
  EXPECT_EQ(readFile(elsewhere / "outside.txt"), "the outside name's bytes");
}

// The user's Cookies folder named through Z:, as Wine names host folders: the history cleaner
// lists it as skipped and deletes nothing there.
TEST_F(WineOwnFolders, CookiesThroughZLeaveTheHostFolderUntouched) {
  writeFile(elsewhere / "user@host[1].txt", "the host's cookie");
  writeFile(elsewhere / "notes.txt", "the host's notes");
  const std::string throughZ = testsupport::WinePath(elsewhere.path());
  // User Shell Folders names the folder; Wine keeps Shell Folders in step with it when it runs.
  const std::string shellFolders = common::keys::kShellFolders, userShellFolders = common::keys::kUserShellFolders;
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, userShellFolders, "Cookies", throughZ,
                                     platform::REG_EXPAND_SZ),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, shellFolders, "Cookies", throughZ),
            platform::ERROR_SUCCESS);
  // Wine takes the value as written.
  for (const std::string& key : {shellFolders, userShellFolders}) {
    const testsupport::WineRun query = testsupport::regQuery(prefix.root(), "HKCU\\" + key, "Cookies");
    EXPECT_NE(query.output.find(throughZ), std::string::npos) << query.output;
  }

  cleaning::HistorySelection cookies{};
  cookies[cleaning::kCookies] = true;
  for (const cleaning::HistoryItem& item : cleaning::HistoryCleaner().Preview(cookies, {}))
    EXPECT_EQ(item.what.find("host["), std::string::npos) << item.what;
  cleaning::HistoryCleaner cleaner({.category = std::chrono::milliseconds(0), .process = std::chrono::milliseconds(0)});
  struct Sink : cleaning::HistorySink {
    void Finished(const cleaning::HistorySummary& value) override { summary = value; }
    cleaning::HistorySummary summary;
  } sink;
  cleaner.Run(cookies, {}, sink);
  EXPECT_EQ(sink.summary.skippedFolders, std::vector<std::string>{throughZ});
  EXPECT_EQ(readFile(elsewhere / "user@host[1].txt"), "the host's cookie");
  EXPECT_EQ(readFile(elsewhere / "notes.txt"), "the host's notes");
}

}  // namespace
