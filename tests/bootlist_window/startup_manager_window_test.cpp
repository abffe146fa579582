// The startup manager's window, headless on a temporary machine with the built kor.dll: the list and
// its colours, ticking by row, by header and by button, switching off on the worker and putting back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include "bootlist/ui/CStartProgDlg.h"
#include "bootlist/ui/startup_list_model.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "tests/optimization_startup/startup_fixture.h"
#include "tests/support/probe_fixture.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/running_wineserver.h"
#include "tests/support/window_test.h"

namespace optimization_tests {
namespace {

using bootlist::CStartProgDlg;
using bootlist::StartupListModel;
const platform::HKEY kMachine = platform::HKEY_LOCAL_MACHINE;
const platform::HKEY kUser = platform::HKEY_CURRENT_USER;

class StartupWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
    machine.WriteRatings({{"JUSCHED.EXE", "D"}, {"KEEPER.LNK", "U"}, {"CTFMON.EXE", "U"}});
    machine.WriteProgram("C:\\Program Files\\Vendor\\tool.exe", "도구 회사", "쓸모 있는 도구");
    machine.WriteProgram("C:\\windows\\system32\\ctfmon.exe");
    machine.WriteShortcut(machine.UserStartup(), "Notes Reminder.lnk");
    machine.WriteShortcut(machine.UserStartup(), "Keeper.lnk");
    machine.WriteShortcut(machine.UserStartup(), "O'Hara.lnk");
    machine.WriteShortcut(machine.CommonStartup(), "Office Startup.lnk", "osa.exe");
    StartupMachine::SetRunValue(kMachine, "Tool", "\"C:\\Program Files\\Vendor\\tool.exe\" -q");
    StartupMachine::SetRunValue(kMachine, "Java", "C:\\Java\\jusched.exe");
    StartupMachine::SetRunValue(kUser, "ctfmon.exe", "C:\\windows\\system32\\ctfmon.exe");
    StartupMachine::SetRunValue(kUser, "Agent", "C:\\Teskarun\\sentinel.exe /boot");
    StartupMachine::SetRunValue(kUser, "Nothing", "C:\\folder\\");
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  std::unique_ptr<CStartProgDlg> OpenWindow() {
    auto window = std::make_unique<CStartProgDlg>(machine.installDir());
    window->show();
    EXPECT_TRUE(WaitIdle(*window));
    return window;
  }
  static bool WaitIdle(CStartProgDlg& window) {
    return WaitFor([&] { return !window.Busy(); });
  }
  // The row shown for an entry: its program text (column 2, without the leading blank).
  static int RowOf(StartupListModel& model, const std::string& program) {
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.index(row, StartupListModel::kProgramColumn).data().toString().trimmed().toStdString() == program)
        return row;
    return -1;
  }
  static bool Ticked(const QAbstractItemModel& model, int row) {
    return model.index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
  }
  static QColor TextColor(const QAbstractItemModel& shown, int row, int column) {
    return shown.index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
  }
  std::vector<int> BoxTexts() const {
    std::vector<int> ids;
    for (const auto& box : boxes.Boxes()) ids.push_back(box.textId);
    return ids;
  }

  StartupMachine machine;
  testsupport::RecordingMessageBoxes boxes;
};

TEST_F(StartupWindowTest, ListsEveryEntryTickedAsProposedInItsColour) {
  auto window = OpenWindow();
  StartupListModel& model = window->Model();
  QAbstractItemModel* shown = window->List()->model();
  // Four Startup files, then three Run values (the agent and the empty name are never listed).
  ASSERT_EQ(model.rowCount(), 7);
  struct Expected {
    const char* program;
    bool ticked;
    int place;
  };
  const Expected expected[] = {
      {"Notes Reminder.lnk", true, 5168},  // no rating row: switched off
      {"Keeper.lnk", false, 5168},         // level U
      {"O'Hara.lnk", false, 5168},         // its name cannot be looked up
      {"Office Startup.lnk", true, 5168},
      {"C:\\Java\\jusched.exe", true, 5166},
      {"C:\\Program Files\\Vendor\\tool.exe -q", false, 5166},
      {"C:\\windows\\system32\\ctfmon.exe", false, 5166},
  };
  for (const Expected& entry : expected) {
    const int row = RowOf(model, entry.program);
    ASSERT_GE(row, 0) << entry.program;
    EXPECT_EQ(Ticked(model, row), entry.ticked) << entry.program;
    EXPECT_EQ(model.index(row, StartupListModel::kPlaceColumn).data().toString(), common::ResourceQText(entry.place));
    EXPECT_EQ(model.index(row, StartupListModel::kAdviceColumn).data().toString(),
              entry.ticked ? common::ResourceQText(5167) : QString());
    for (int column = 1; column <= 6; ++column)
      EXPECT_EQ(TextColor(*shown, row, column), entry.ticked ? QColor(Qt::red) : QColor(Qt::black)) << entry.program;
  }
  // Numbers count from 1 in the order the rows were added; the Startup files come first.
  EXPECT_EQ(model.index(0, StartupListModel::kNumberColumn).data().toString(), "1");
  EXPECT_EQ(model.index(6, StartupListModel::kNumberColumn).data().toString(), "7");
  EXPECT_LT(RowOf(model, "Office Startup.lnk"), RowOf(model, "C:\\Java\\jusched.exe"));
  const int tool = RowOf(model, "C:\\Program Files\\Vendor\\tool.exe -q");
  EXPECT_EQ(model.index(tool, StartupListModel::kProgramColumn).data().toString(),
            " C:\\Program Files\\Vendor\\tool.exe -q");
  EXPECT_EQ(model.index(tool, StartupListModel::kCompanyColumn).data().toString(), " 도구 회사");
  EXPECT_EQ(model.index(tool, StartupListModel::kDescriptionColumn).data().toString(), " 쓸모 있는 도구");
  EXPECT_EQ(model.index(0, StartupListModel::kCompanyColumn).data().toString(), "");

  // Column widths in 64ths of the list's width less 2; the header's box starts unchecked.
  const int base = window->List()->width() - 2;
  const int shares[] = {4, 7, 39, 8, 6, 20, 30};
  for (int column = 0; column < 7; ++column)
    EXPECT_EQ(window->List()->header()->sectionSize(column), base * shares[column] / 64) << column;
  EXPECT_FALSE(window->Header().IsChecked());
  SavePicture(*window, "startup-manager");
}

// Beside a running Wine the window says, under the list, that the Run values it read from the hive
// files may be older than the running Wine's; without a server it says nothing of the kind.
TEST_F(StartupWindowTest, SaysWhenTheRegistryItListsMayBeBehindWine) {
  {
    auto window = OpenWindow();
    auto* line = window->Control<QLabel>(CStartProgDlg::IDC_REG_STALE);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isHidden());
  }
  testsupport::RunningWineserver wine(machine.prefix().root(), REGISTRY_HELPER);
  auto window = OpenWindow();
  auto* line = window->Control<QLabel>(CStartProgDlg::IDC_REG_STALE);
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->isHidden());
  EXPECT_EQ(line->text(), common::ResourceQText(CStartProgDlg::IDS_REG_STALE)
                              .arg(QString::fromStdString(machine.prefix().root().string())));
  // The entries are still read and listed, and the list ends above the line.
  EXPECT_EQ(window->Model().rowCount(), 7);
  EXPECT_LT(window->List()->geometry().bottom(), line->geometry().top());
  SavePicture(*window, "startup_manager_beside_wine");
}

TEST_F(StartupWindowTest, TicksByRowHeaderAndButtons) {
  auto window = OpenWindow();
  StartupListModel& model = window->Model();
  QTreeView* list = window->List();
  QAbstractItemModel* shown = list->model();
  const int notes = RowOf(model, "Notes Reminder.lnk");
  // A click on the box of a row that starts ticked clears it and turns the row black; again: red.
  const QPoint box = list->visualRect(shown->index(notes, 0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box);
  EXPECT_FALSE(Ticked(model, notes));
  EXPECT_EQ(TextColor(*shown, notes, 2), QColor(Qt::black));
  EXPECT_FALSE(model.Rows()[size_t(notes)].ticked);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box);
  EXPECT_TRUE(Ticked(model, notes));
  EXPECT_EQ(TextColor(*shown, notes, 2), QColor(Qt::red));

  // The first column's header: unchecked, a click ticks every row; another click unticks them all.
  QHeaderView* header = list->header();
  const QPoint firstHeader(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, firstHeader);
  EXPECT_TRUE(window->Header().IsChecked());
  for (int row = 0; row < model.rowCount(); ++row) EXPECT_TRUE(Ticked(model, row)) << row;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, firstHeader);
  EXPECT_FALSE(window->Header().IsChecked());
  for (int row = 0; row < model.rowCount(); ++row) EXPECT_FALSE(Ticked(model, row)) << row;

  Press(*window, CStartProgDlg::IDC_TICK_ALL);
  EXPECT_TRUE(model.AllTicked());
  EXPECT_TRUE(window->Header().IsChecked());  // every box ticked: the header's too
  EXPECT_EQ(TextColor(*shown, 0, 1), QColor(Qt::red));
  Press(*window, CStartProgDlg::IDC_UNTICK_ALL);
  EXPECT_EQ(model.CheckedRows().size(), 0u);
  EXPECT_EQ(TextColor(*shown, 0, 1), QColor(Qt::black));
  // Another column's header applies the header box as it stands: unchecked, so all stay unticked.
  const QPoint thirdHeader(header->sectionViewportPosition(2) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, thirdHeader);
  EXPECT_EQ(model.CheckedRows().size(), 0u);
}

TEST_F(StartupWindowTest, SwitchOffOnTheWorkerThenPutBack) {
  auto window = OpenWindow();
  StartupListModel& model = window->Model();
  boxes.QueueAnswer(common::IDNO);
  Press(*window, CStartProgDlg::IDC_SWITCH_OFF);
  EXPECT_FALSE(window->Busy());
  EXPECT_FALSE(machine.Exists(machine.BackupIndex()));

  Press(*window, CStartProgDlg::IDC_SWITCH_OFF);  // Yes: the ticked rows go
  EXPECT_TRUE(window->Busy());
  EXPECT_FALSE(window->Control<QAbstractButton>(common::IDC_CLOSE)->isEnabled());
  Press(*window, CStartProgDlg::IDC_SWITCH_OFF);  // a second one while the first runs: ignored
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_TRUE(window->Control<QAbstractButton>(common::IDC_CLOSE)->isEnabled());
  EXPECT_EQ(BoxTexts(), (std::vector<int>{5162, 5162}));
  EXPECT_EQ(machine.NamesIn(machine.UserStartup()), (std::vector<std::string>{"Keeper.lnk", "O'Hara.lnk"}));
  EXPECT_TRUE(machine.NamesIn(machine.CommonStartup()).empty());
  EXPECT_FALSE(StartupMachine::RunValue(kMachine, "Java"));
  EXPECT_EQ(machine.BackupLines(),
            std::vector<std::string>{"HKEY_LOCAL_MACHINE|" + StartupMachine::RunKey() + "|Java|C:\\Java\\jusched.exe"});
  // The list was filled anew: the switched-off entries are gone from it.
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(RowOf(model, "Notes Reminder.lnk"), -1);

  // Putting back, after a question; the all-users shortcut comes back to the user's folder.
  Press(*window, CStartProgDlg::IDC_PUT_BACK);
  ASSERT_TRUE(WaitIdle(*window));
  QTest::qWait(0);
  EXPECT_EQ(BoxTexts(), (std::vector<int>{5162, 5162, 5163, 5165}));
  EXPECT_EQ(machine.NamesIn(machine.UserStartup()),
            (std::vector<std::string>{"Keeper.lnk", "Notes Reminder.lnk", "O'Hara.lnk", "Office Startup.lnk"}));
  EXPECT_EQ(StartupMachine::RunValue(kMachine, "Java"), "C:\\Java\\jusched.exe");
  EXPECT_EQ(model.rowCount(), 7);
  EXPECT_FALSE(machine.Exists(machine.BackupIndex()));

  // Nothing recorded: text 5164, and a shortcut copy left in the backup folder stays there.
  machine.WriteShortcut(machine.BackupFolder(), "Left Over.lnk");
  Press(*window, CStartProgDlg::IDC_PUT_BACK);
  ASSERT_TRUE(WaitIdle(*window));
  QTest::qWait(0);
  EXPECT_EQ(boxes.Boxes().back().textId, 5164);
  EXPECT_EQ(machine.NamesIn(machine.BackupFolder()), std::vector<std::string>{"Left Over.lnk"});
}

TEST_F(StartupWindowTest, ASwitchOffWithNothingTickedStillKeepsItsRules) {
  probe::RunningProbes probes;
  const std::string browser = "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE";
  probe::installProgram(machine.host(browser));
  const int pid = probes.start(probe::quoted(browser) + " sleep 600");
  auto window = OpenWindow();
  Press(*window, CStartProgDlg::IDC_UNTICK_ALL);
  Press(*window, CStartProgDlg::IDC_SWITCH_OFF);
  ASSERT_TRUE(WaitIdle(*window));
  EXPECT_TRUE(machine.Exists(machine.BackupIndex()));
  EXPECT_TRUE(machine.BackupLines().empty());
  EXPECT_TRUE(platform::getFileAttributes(machine.BackupIndex()) & platform::FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(probes.running(pid));
  EXPECT_EQ(window->Model().rowCount(), 7);
}

TEST_F(StartupWindowTest, ACloseAskedForWhileBusyWaitsForTheWorker) {
  auto window = OpenWindow();
  bool finished = false;
  QObject::connect(window.get(), &CStartProgDlg::jobFinished, [&] { finished = true; });
  Press(*window, CStartProgDlg::IDC_SWITCH_OFF);
  ASSERT_TRUE(window->Busy());
  Press(*window, CStartProgDlg::IDC_OK_CLOSE);
  EXPECT_TRUE(window->isVisible());
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Accepted);
  EXPECT_FALSE(StartupMachine::RunValue(kMachine, "Java"));  // the switch-off ran to its end
}

}  // namespace
}  // namespace optimization_tests
