// The optimizer's windows, headless on a temporary machine with the built kor.dll: the page and its
// refusals, the network rewrite of OPTION, texts A and B, the option dialog, the progress window of
// a run and the recovery window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "tests/optimization_engine/optimizer_fixture.h"
#include "tests/optimization_options/whois_test_server.h"
#include "tests/support/probe_fixture.h"  // waitForFile
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/window_test.h"
#include "tunedesk/optimization/ui/COptimizeDlg.h"
#include "tunedesk/optimization/ui/COptimizeOptionDlg.h"
#include "tunedesk/optimization/ui/COptimizeRecovery.h"
#include "tunedesk/optimization/ui/COptimizeRepairDlg.h"

namespace optimization_tests {
namespace {

using namespace optimization;
const platform::HKEY kMachine = platform::HKEY_LOCAL_MACHINE;
const platform::HKEY kUser = platform::HKEY_CURRENT_USER;

// Builds an Ok list with one Ethernet adapter; only a DHCP adapter gets a DHCP server, and the
// whois test uses that flag to decide whether the answer counts.
platform::AdapterList OneAdapter(const std::string& address, bool dhcp) {
  platform::NetworkAdapter adapter;
  adapter.name = "eth0";
  adapter.description = "eth0";
  adapter.type = platform::kAdapterEthernet;
  adapter.addresses = {{address, "255.255.255.0"}};
  adapter.dhcpEnabled = dhcp;
  if (dhcp) adapter.dhcpServer = "203.0.113.1";
  return {platform::AdapterListStatus::Ok, {adapter}};
}

class OptimizerWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
    // The database names two services and one registry value; setting X to "before" gives the
    // recovery test a known value to see come back.
    machine.WriteOptimizerDatabase({{"Spooler", 2}, {"Schedule", 4}},
                                   {{"HKEY_CURRENT_USER\\Software\\TeskarTest\\Tuning", "X"}});
    platform::RegWriteString(kUser, "Software\\TeskarTest\\Tuning", "X", "before");
    // Windows receive config.get(), so config has to outlive each window; the windows are locals
    // in the tests and end before the fixture does.
    config = std::make_unique<CEnvConfig>(machine.installDir() + "\\env.conf");
    // Every test starts with OPTION 3200101 saved, the value that SavedOption is compared against
    // after a refusal.
    config->SetOption("3200101");
    config->Save();
  }
  // Clearing the module keeps one test's kor.dll from carrying over into the next test.
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  // The page, with the adapter and the windows it opens answered by the test.
  std::unique_ptr<COptimizeDlg> Page(const platform::AdapterList& adapters, std::optional<std::string> options) {
    auto page = std::make_unique<COptimizeDlg>(machine.installDir(), config.get());
    page->TestHooks().adapters = [adapters] { return adapters; };
    // The hook records the string the page would show in the option dialog and returns the test's
    // answer; nullopt plays the part of Cancel.
    page->TestHooks().askOptions = [this, options](const std::string& shown) {
      optionsShown.push_back(shown);
      return options;
    };
    // Runs are recorded and not executed, so page tests can check the step and service texts
    // without any service being touched.
    page->TestHooks().runOptimization = [this](const OptimizeRunRecord& record) { runs.push_back(record); };
    page->TestHooks().runRestore = [this] { ++restores; };
    return page;
  }
  // Presses optimize and waits until the page is done with it.
  void Optimize(COptimizeDlg& page) {
    bool ended = false;
    // Connected for this call only: a later press must not write into this call's gone flag.
    QObject thisCall;
    QObject::connect(&page, &COptimizeDlg::optimizeEnded, &thisCall, [&] { ended = true; });
    Press(page, COptimizeDlg::IDC_OPTIMIZE);
    // A fatal failure here returns only from Optimize; the test then goes on, and its later
    // expectations report the result.
    ASSERT_TRUE(WaitFor([&] { return ended; }));
  }
  std::vector<int> BoxTexts() const {
    std::vector<int> ids;
    for (const auto& box : boxes.Boxes()) ids.push_back(box.textId);
    return ids;
  }
  // A fresh CEnvConfig reads env.conf from disk, so this returns what the page saved and not what
  // config holds in memory.
  std::string SavedOption() const { return CEnvConfig(machine.installDir() + "\\env.conf").GetOption(); }
  OptimizerOptions Quick() const {
    OptimizerOptions options;
    // With pauses off, the recovery window and the direct Run finish without waiting.
    options.pauses = false;
    return options;
  }

  OptimizerMachine machine;
  testsupport::RecordingMessageBoxes boxes;
  std::unique_ptr<CEnvConfig> config;
  std::vector<std::string> optionsShown;
  std::vector<OptimizeRunRecord> runs;
  int restores = 0;
};

TEST_F(OptimizerWindowTest, ThePageListsTheCleanUpsAndBuildsTextA) {
  auto page = Page(OneAdapter("192.168.0.5", false), "3200101");
  QTreeWidget* list = page->CleanupList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // Columns 1 and 2 of each row come from consecutive resource ids, 5035/5036 for the first row up
  // to 5039/5040 for the third.
  const int texts[][2] = {{5035, 5036}, {5037, 5038}, {5039, 5040}};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list->topLevelItem(row)->text(1), common::ResourceQText(texts[row][0]));
    EXPECT_EQ(list->topLevelItem(row)->text(2), common::ResourceQText(texts[row][1]));
  }
  EXPECT_EQ(list->headerItem()->text(1), common::ResourceQText(5033));
  EXPECT_EQ(list->header()->sectionSize(0), 20);
  EXPECT_EQ(page->StepTextOfList(), "11111111110");
  page->resize(699, 527);
  SavePicture(*page, "optimizer-page");
  for (int row = 0; row < 3; ++row) list->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
  // Only the ninth and tenth characters follow the list; the first eight and the last stay the
  // same.
  EXPECT_EQ(page->StepTextOfList(), "11111111000");  // all rows unticked
}

TEST_F(OptimizerWindowTest, OptionIsRewrittenWithTheNetworkPrefixAndTextBEndsInTheMailCharacter) {
  auto page = Page(OneAdapter("192.168.0.5", false), "3200101");
  Optimize(*page);
  EXPECT_EQ(optionsShown, std::vector<std::string>{"3200101"});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].mode, 1);
  EXPECT_EQ(runs[0].stepText, "11111111110");
  // Service text is the rewritten OPTION plus a mail character: "00" replaces "32" in 3200101,
  // giving 0000101, and the trailing 0 gives "00001010".
  EXPECT_EQ(runs[0].serviceText, "00001010");
  EXPECT_EQ(SavedOption(), "0000101");
  EXPECT_TRUE(boxes.Boxes().empty());

  // A default dial-up connection gives prefix 01; account 03 with a name gives mail character 1.
  platform::RegWriteString(kMachine, common::keys::kRasAutoDialDefault, "DefaultInternet", "My Dial-up");
  platform::RegWriteString(kUser, "Software\\Microsoft\\Internet Account Manager\\Accounts\\00000003", "Account Name",
                           "메일");
  Optimize(*page);
  ASSERT_EQ(runs.size(), 2u);
  // Prefix 01 with mail character 1: "01" + "00101" + "1".
  EXPECT_EQ(runs[1].serviceText, "01001011");
  EXPECT_EQ(SavedOption(), "0100101");
  // ... so the engine puts ProtectedStorage on automatic start (rule 5, and rule 1 for dial-up).
  EXPECT_EQ(ChooseStartType("ProtectedStorage", 3, runs[1].serviceText), 2);
}

TEST_F(OptimizerWindowTest, APublicAddressIsAskedAboutThroughTheWhoisServer) {
  WhoisTestServer server;
  server.answer("");  // the first answer is empty: asked once more
  server.answer("netname: PROVIDER-NET\nmnt-by: MNT-PROVIDER.EXAMPLE\n");
  // The WhoisServer, ProviderDomain and WhoisPort settings send the page's query to the local test
  // server.
  platform::RegWriteString(kMachine, common::keys::kProductSettings, "WhoisServer", "127.0.0.1");
  platform::RegWriteString(kMachine, common::keys::kProductSettings, "ProviderDomain", "provider.example");
  platform::RegWriteDword(kMachine, common::keys::kProductSettings, "WhoisPort", server.port());
  auto page = Page(OneAdapter("203.0.113.7", true), "1100111");
  Optimize(*page);
  // The empty first answer causes a second query with the same "address space CR LF" line.
  EXPECT_EQ(server.queries(), (std::vector<std::string>{"203.0.113.7 \r\n", "203.0.113.7 \r\n"}));
  ASSERT_EQ(runs.size(), 1u);
  // The public DHCP address with a provider answer gives prefix 01, so 1100111 becomes 0100111.
  EXPECT_EQ(SavedOption(), "0100111");
  // Without DHCP the same answer does not count: no dial-up either, so 00.
  server.answer("mnt-by: MNT-PROVIDER.EXAMPLE\n");
  // Replacing the hook on the live page is enough, because the page asks the hook again on each
  // press.
  page->TestHooks().adapters = [] { return OneAdapter("203.0.113.7", false); };
  Optimize(*page);
  EXPECT_EQ(SavedOption(), "0000111");
}

TEST_F(OptimizerWindowTest, RefusalsAndCancel) {
  // Check box 1060 ticked: text 5029, nothing run, OPTION unchanged.
  auto page = Page(OneAdapter("192.168.0.5", false), "3201101");
  Optimize(*page);
  EXPECT_EQ(BoxTexts(), std::vector<int>{5029});
  EXPECT_TRUE(runs.empty());
  // The refused option is not saved; the file still holds the SetUp value.
  EXPECT_EQ(SavedOption(), "3200101");

  // Cancel in the option dialog: nothing at all.
  page->TestHooks().askOptions = [](const std::string&) { return std::nullopt; };
  Optimize(*page);
  // Cancel adds no message box; the list is still the one box from the refusal.
  EXPECT_EQ(BoxTexts(), std::vector<int>{5029});
  EXPECT_TRUE(runs.empty());

  // A server system: text 5027, no option dialog.
  platform::RegWriteString(kMachine, common::keys::kProductOptions, "ProductType", "ServerNT");
  // The list is cleared so the next check shows that the server refusal comes before the option
  // dialog.
  optionsShown.clear();
  Optimize(*page);
  EXPECT_EQ(BoxTexts(), (std::vector<int>{5029, 5027}));
  EXPECT_TRUE(optionsShown.empty());
}

TEST_F(OptimizerWindowTest, RestoreAsksFirstAndTheStartupManagerIsStarted) {
  auto page = Page(OneAdapter("192.168.0.5", false), "3200101");
  // The queued IDNO answers only the first confirmation; the second press has no answer queued and
  // goes on to the restore.
  boxes.QueueAnswer(common::IDNO);
  Press(*page, COptimizeDlg::IDC_RESTORE);
  EXPECT_EQ(restores, 0);
  Press(*page, COptimizeDlg::IDC_RESTORE);
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(BoxTexts(), (std::vector<int>{5031, 5031}));

  // No bootlist.exe in InstallDir: text 5073 with the application's caption.
  Press(*page, COptimizeDlg::IDC_STARTUP_PROGRAMS);
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  EXPECT_EQ(boxes.Boxes()[2].textId, 5073);
  EXPECT_EQ(boxes.Boxes()[2].captionId, common::IDS_MESSAGE_CAPTION);
  // A program there is started from InstallDir.
  const std::string program = machine.installDir() + "\\bootlist.exe";
  const fs::path ready = machine.prefix().root() / "bootlist-started";
  // A script stands in for bootlist.exe: the page passes no arguments, so it reports by a file.
  machine.WriteFile(program, "#!/bin/sh\ntouch '" + ready.string() + "'\n");
  // Execute permission lets the page start the script as a program.
  fs::permissions(machine.host(program), fs::perms::owner_all, fs::perm_options::add);
  Press(*page, COptimizeDlg::IDC_STARTUP_PROGRAMS);
  EXPECT_TRUE(probe::waitForFile(ready));
  // No new box appears when the program is found.
  EXPECT_EQ(boxes.Boxes().size(), 3u);
}

TEST(OptionDialog, ReadsAndWritesTheSevenCharacters) {
  testsupport::QtTestApplication();
  common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
  {
    COptimizeOptionDlg dialog("3200101");
    EXPECT_TRUE(dialog.Control<QAbstractButton>(1213)->isChecked());
    EXPECT_TRUE(dialog.Control<QAbstractButton>(1050)->isChecked());
    EXPECT_FALSE(dialog.Control<QAbstractButton>(1059)->isChecked());
    EXPECT_TRUE(dialog.Control<QAbstractButton>(1061)->isChecked());
    EXPECT_TRUE(dialog.Control<QAbstractButton>(1063)->isChecked());
    dialog.show();
    testsupport::SavePicture(dialog, "option-dialog");
    dialog.Control<QAbstractButton>(1060)->setChecked(true);
    dialog.Control<QAbstractButton>(1057)->setChecked(true);
    dialog.Control<QAbstractButton>(1064)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // From 3200101, choosing 1057 turns the first character from 3 into 1 and ticking 1060 sets
    // the fourth, giving 1201101; clicking 1064 accepts the dialog.
    EXPECT_EQ(dialog.Result(), "1201101");
  }
  {
    // "0" selects no radio button; OK writes 0 for a group with none chosen.
    COptimizeOptionDlg dialog("0000000");
    for (const int id : {1057, 1058, 1213, 1049, 1050}) EXPECT_FALSE(dialog.Control<QAbstractButton>(id)->isChecked());
    dialog.Control<QAbstractButton>(1064)->click();
    EXPECT_EQ(dialog.Result(), "0000000");
  }
  {
    // Cancel and close end it without a result.
    COptimizeOptionDlg dialog("1100101");
    dialog.show();
    dialog.Control<QAbstractButton>(common::IDC_CANCEL)->click();
    EXPECT_FALSE(dialog.Result());
    COptimizeOptionDlg closed("1100101");
    closed.show();
    closed.Control<QAbstractButton>(common::IDC_CLOSE)->click();
    // Close takes effect through the event loop, so the test waits for the window to hide before
    // reading Result.
    EXPECT_TRUE(testsupport::WaitFor([&] { return !closed.isVisible(); }));
    EXPECT_FALSE(closed.Result());
  }
  common::SetCurrentResourceModule(nullptr);
}

TEST_F(OptimizerWindowTest, TheProgressWindowRunsTheOptimizationAndRefusesToCloseMeanwhile) {
  OptimizerOptions slow;  // with its pauses, so the run is still going when the close is asked for
  // The record has mode 1, step text 11111111000 and an all-zero service text.
  COptimizeRepairDlg window(machine.installDir(), config.get(), {1, "11111111000", "00000000"}, slow);
  window.show();
  EXPECT_TRUE(window.ShownPage().endsWith("ProgressPage/00.htm")) << window.ShownPage().toStdString();
  ASSERT_TRUE(WaitFor([&] { return window.Busy(); }));
  Press(window, common::IDC_CLOSE);
  EXPECT_TRUE(window.isVisible());
  // A close asked for while the run is busy shows box 5051 and leaves the window open.
  EXPECT_EQ(BoxTexts(), std::vector<int>{5051});
  ASSERT_TRUE(WaitFor([&] { return window.Finished(); }));
  // Box 5050 follows once the run finishes.
  EXPECT_EQ(BoxTexts(), (std::vector<int>{5051, 5050}));
  EXPECT_EQ(window.Summary().result, 0);
  EXPECT_TRUE(window.ShownPage().endsWith("ProgressPage/05.htm"));
  EXPECT_NE(window.Control<QTextBrowser>(COptimizeRepairDlg::IDC_PAGE)->toPlainText().indexOf(QStringLiteral("100")),
            -1);
  EXPECT_EQ(window.Control<QLabel>(COptimizeRepairDlg::IDC_LABEL_3)->text(), common::ResourceQText(5123));
  EXPECT_TRUE(window.Control<QLabel>(COptimizeRepairDlg::IDC_LABEL_3)->isVisible());
  EXPECT_FALSE(window.Control<QLabel>(COptimizeRepairDlg::IDC_LABEL_1)->isVisible());
  const QString log = window.Control<QPlainTextEdit>(COptimizeRepairDlg::IDC_LOG)->toPlainText();
  EXPECT_TRUE(log.startsWith(common::ResourceQText(5108))) << log.toStdString();
  EXPECT_TRUE(log.contains(common::ResourceQText(5122)));
  // Schedule ends with start type 4, the value the database gave it in SetUp.
  EXPECT_EQ(OptimizerMachine::StartType("Schedule"), 4);
  EXPECT_EQ(machine.Runs().size(), 1u);
  SavePicture(window, "optimize-progress");
  Press(window, COptimizeRepairDlg::IDC_OK_CLOSE);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(OptimizerWindowTest, TheRecoveryWindowRestoresPutsTheWallpaperBackAndClosesItself) {
  // Nothing recorded yet: text 5105 from the restore, then 5045.
  {
    COptimizeRecovery window(machine.installDir(), config.get(), Quick());
    window.show();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    EXPECT_EQ(BoxTexts(), (std::vector<int>{5105, 5045}));
  }
  platform::RegWriteString(kUser, "Control Panel\\Desktop", "Wallpaper", "C:\\walls\\산.bmp");
  RecordingOptimizerSink sink;
  // A real run with Quick options records a state that the second recovery window can restore.
  ASSERT_EQ(CSystemOptimizer(machine.installDir(), config.get(), Quick()).Run({1, "11111111000", "00000000"}, {}, sink),
            0);
  platform::RegWriteString(kUser, "Control Panel\\Desktop", "Wallpaper", "C:\\walls\\changed.bmp");
  platform::RegWriteString(kUser, "Software\\TeskarTest\\Tuning", "X", "after");
  // Reloading makes config hold what is on disk after the run, before the window reads it.
  config->Load();
  COptimizeRecovery window(machine.installDir(), config.get(), Quick());
  bool finished = false;
  QObject::connect(&window, &COptimizeRecovery::restoreFinished, [&] { finished = true; });
  window.show();
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(BoxTexts(), (std::vector<int>{5105, 5045, 5046}));
  // The wallpaper path with non-ASCII characters is restored as it was before the run, and X goes
  // back to "before".
  EXPECT_EQ(platform::RegReadString(kUser, "Control Panel\\Desktop", "Wallpaper"), "C:\\walls\\산.bmp");
  EXPECT_EQ(platform::RegReadString(kUser, "Software\\TeskarTest\\Tuning", "X"), "before");
  EXPECT_EQ(window.Control<common::CGradientProgressCtrl>(COptimizeRecovery::IDC_PROGRESS)->GetPos(), 100);
}

}  // namespace
}  // namespace optimization_tests
