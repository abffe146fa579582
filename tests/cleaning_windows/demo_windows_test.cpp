// The cleaners on the demo machine: the three windows scan and clean it headless, with a picture
// of each, and teskarun-clean --preview lists the same rows the windows list.
#include <sys/wait.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <set>
#include <sstream>

#include "tests/cleaning_windows/window_fixture.h"
#include "tests/support/shell_quoted.h"
#include "tools/teskarun-demo/demo_machine.h"
#include "tunedesk/cleaning/ui/CHDDCleanDlg.h"
#include "tunedesk/cleaning/ui/CHisCleanDlg.h"
#include "tunedesk/cleaning/ui/CRegCleanDlg.h"
#include "tunedesk/cleaning/ui/cleaner_lists.h"

namespace cleaning_tests {
namespace {

using namespace cleaning;

// A demo machine under a scratch folder, with the install folder on drive C holding a SystemBackup
// folder and a copy of the registry editor. A Tool helper runs teskarun-clean against that machine
// and returns the lines it prints.
class DemoMachineWindows : public CleanerWindowTest {
 protected:
  // Members are initialized before this body runs, so scratch and selection already exist when the
  // machine is built under scratch's "machine" folder. The backup folder and regedit.exe go into
  // the drive_c folder that installDir names.
  DemoMachineWindows() {
    demo::CreateDemoMachine(scratch.path() / "machine", {.userName = "demo"});
    fs::create_directories(DriveC() / "Program Files/Teskarun/SystemBackup");
    fs::copy_file(REGEDIT_PROGRAM, DriveC() / "Program Files/Teskarun/regedit.exe");
  }
  fs::path DriveC() const { return scratch.path() / "machine" / "drive_c"; }

  // The lines teskarun-clean writes for these arguments; its exit status in *status.
  std::vector<std::string> Tool(const std::string& arguments, int* status) const {
    const fs::path output = scratch.path() / "tool.out";
    const std::string command = testsupport::ShellQuoted(CLEAN_TOOL) + " " + arguments + " --install-dir " +
                                testsupport::ShellQuoted(installDir) + " > " +
                                testsupport::ShellQuoted(output.string());
    // std::system returns a wait status. A run ended by a signal rather than by exiting is
    // reported as -1.
    const int result = std::system(command.c_str());
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    std::vector<std::string> lines;
    std::istringstream text(testsupport::readFile(output));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  testsupport::ScratchFolder scratch;
  // This is declared after scratch on purpose: members are built in declaration order, and this
  // one reads scratch.path().
  prefixtool::PrefixSelection selection{scratch.path() / "machine"};
  const std::string installDir = "C:\\Program Files\\Teskarun";
};

TEST_F(DemoMachineWindows, TheWindowsCleanTheDemoMachineAndTheToolListsWhatTheyList) {
  // The windows scan.
  RegistryCleaner registry(installDir);
  CRegCleanDlg registryWindow(registry);
  registryWindow.show();
  DiskCleaner disk(installDir, MachineDiskFolders(installDir));
  CHDDCleanDlg diskWindow(disk);
  diskWindow.show();
  // Both windows start scanning once shown. WaitFor polls until both are idle, so the rows read
  // below are complete.
  ASSERT_TRUE(WaitFor([&] { return registryWindow.IsIdle() && diskWindow.IsIdle(); }));
  EXPECT_EQ(Label(registryWindow, IDC_CLEAN_STATUS), common::ResourceText(IDS_REG_DONE));
  SavePicture(registryWindow, "demo_registry_cleaner");
  SavePicture(diskWindow, "demo_disk_cleaner");

  // Rows are built in the tool's tab-separated text form so the two sets can be compared directly.
  // For registry rows, the first character of rootText is dropped.
  std::set<std::string> windowRows;
  for (const RegistryEntry& entry : registryWindow.Entries().Rows())
    windowRows.insert("registry\t" + entry.rootText.substr(1) + "\\" + entry.keyPath + "\t" + entry.valueName + "\t" +
                      entry.valueData);
  for (const DiskFile& file : diskWindow.Files().Rows())
    windowRows.insert("disk\t" + file.Path() + "\t" + std::to_string(file.size) + "\t" +
                      (file.backupMark ? "backup" : "nobackup"));
  // What the demo machine is made to show.
  for (const std::string& row :
       {std::string("registry\tHKEY_CURRENT_USER\\") + kHistoryKey + "\\*\tc\tD:\\old\\budget.xls",
        std::string("disk\tC:\\Games\\Demo Racer\\Error.LOG\t22\tbackup"),
        std::string("disk\tC:\\users\\demo\\AppData\\Local\\Temp\\~WRL0001.tmp\t15\tnobackup")})
    EXPECT_EQ(windowRows.count(row), 1u) << row;

  // The tool lists the same rows, in text and in JSON.
  int status = 0;
  // While there is something to clean, the preview exits with 1. After the windows clean, the same
  // call exits with 0.
  std::vector<std::string> lines = Tool("--preview --registry --disk", &status);
  EXPECT_EQ(status, 1);
  ASSERT_FALSE(lines.empty());
  // The tool's last line is a total. It gives the registry and disk row counts, the disk's ticked
  // bytes, and history 0. The counts are taken from the windows' own lists.
  EXPECT_EQ(lines.back(), "total\tregistry " + std::to_string(registryWindow.Entries().Rows().size()) + "\tdisk " +
                              std::to_string(diskWindow.Files().Rows().size()) + "\t" +
                              std::to_string(diskWindow.Files().TickedBytes()) + "\thistory 0");
  // The total is dropped, so only row lines are left. They are compared as a set, which ignores
  // their order.
  lines.pop_back();
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), windowRows);
  std::vector<std::string> json = Tool("--preview --json --registry --disk", &status);
  // JSON output has one object per line: one per row, plus one for the total.
  EXPECT_EQ(json.size(), windowRows.size() + 1);
  for (const std::string& line : json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
  }
  // The registry rows come first. Their key joins the root and the key path, as in the text row
  // checked above.
  const QJsonObject first = QJsonDocument::fromJson(QByteArray::fromStdString(json.front())).object();
  EXPECT_EQ(first.value("cleaner").toString().toStdString(), "registry");
  EXPECT_EQ(first.value("key").toString().toStdString(), "HKEY_CURRENT_USER\\" + kHistoryKey + "\\*");

  // The history window counts what its run removes; so does the tool.
  HistoryCleaner history(HistoryCleaner::Pauses{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  CHisCleanDlg historyWindow(history);
  historyWindow.show();
  SavePicture(historyWindow, "demo_history_cleaner");
  // The preview runs before the window cleans, so it still lists the history rows. Its line count
  // minus the total line is the count the confirm box must show; for example, 4 lines mean 3
  // items.
  const std::vector<std::string> historyLines = Tool("--preview --history", &status);
  bool finished = false;
  // This is connected before the press, so the runFinished signal cannot be missed.
  QObject::connect(&historyWindow, &CleanerWindow::runFinished, [&] { finished = true; });
  Press(historyWindow, IDC_CLEAN_RUN);
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  // The confirm box is captured by the fixture's boxes recorder, and the last one recorded is the
  // history confirmation.
  ASSERT_FALSE(boxes.Boxes().empty());
  EXPECT_EQ(boxes.Boxes().back().text, common::ResourceText(IDS_HISTORY_CONFIRM) + "\n\n" +
                                           "선택한 항목: " + std::to_string(historyLines.size() - 1) + "개");
  EXPECT_EQ(Label(historyWindow, IDC_CLEAN_STATUS), common::ResourceText(IDS_HISTORY_DONE));
  SavePicture(historyWindow, "demo_history_cleaner_done");

  // The windows clean.
  bool repaired = false, cleaned = false;
  // Both handlers are connected before either press. Both runs then start before the single wait.
  QObject::connect(&registryWindow, &CleanerWindow::runFinished, [&] { repaired = true; });
  QObject::connect(&diskWindow, &CleanerWindow::runFinished, [&] { cleaned = true; });
  Press(registryWindow, IDC_CLEAN_RUN);
  Press(diskWindow, IDC_CLEAN_RUN);
  ASSERT_TRUE(WaitFor([&] { return repaired && cleaned; }));
  SavePicture(registryWindow, "demo_registry_cleaner_repaired");
  SavePicture(diskWindow, "demo_disk_cleaner_cleaned");
  EXPECT_EQ(Label(diskWindow, IDC_CLEAN_STATUS), common::ResourceText(IDS_DISK_DONE));
  // Every disk file the window listed is gone. The files checked after it exist on the demo
  // machine and must survive the cleaning.
  for (const DiskFile& file : diskWindow.Files().Rows()) EXPECT_FALSE(platform::fileExists(file.Path())) << file.Path();
  EXPECT_FALSE(fs::exists(DriveC() / "Games/Demo Racer/Error.LOG"));
  EXPECT_TRUE(fs::exists(DriveC() / "Games/Demo Racer/racer.cfg"));
  EXPECT_TRUE(fs::exists(DriveC() / "windows/temp/data.bak"));
  EXPECT_TRUE(fs::exists(DriveC() / "ProgramData/DemoSync/sync.log"));

  // Nothing is left for the tool to list.
  lines = Tool("--preview --registry --disk", &status);
  // After cleaning, the only line is the all-zero total, and the exit status is 0.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"total\tregistry 0\tdisk 0\t0\thistory 0"}));
}

}  // namespace
}  // namespace cleaning_tests
