// The spyware window beside a running Wine: a scan says, under the traces it lists, that the
// registry it read from the hive files may be older than the running Wine's; without a server, and
// for the results of a scheduled run (read when that run was made), it says nothing of the kind.
#include <QLabel>
#include <QSignalSpy>

#include "tests/spyware_windows/window_fixture.h"
#include "tests/support/running_wineserver.h"
#include "tunedesk/spyware/spyware_ids.h"
#include "tunedesk/spyware/ui/CSpywareRepairDlg.h"

namespace spyware_tests {
namespace {

using spyware::CSpywareRepairDlg;
using spyware::RepairMode;

class StaleRegistryWindow : public SpywareWindowTest {
 protected:
  void SetUp() override {
    SpywareWindowTest::SetUp();
    ASSERT_EQ(platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\KeyWatch", "Mode", "stealth"), 0);
    machine.WriteSpywareDatabase(1, {{1, "키로거", "KeyWatch"}}, {},
                                 {{1, "HKEY_CURRENT_USER", "Software\\KeyWatch", "Mode", "stealth"}});
  }

  struct Seen {
    bool shown;
    std::string text;
    size_t groups;
  };

  // The window's line once its detection has ended.
  Seen Run(RepairMode mode) {
    CSpywareRepairDlg window(mode, machine.installDir());
    QSignalSpy finished(&window, &CSpywareRepairDlg::detectionFinished);
    window.show();
    EXPECT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    auto* line = window.Control<QLabel>(spyware::IDC_SPYWARE_REG_STALE);
    EXPECT_TRUE(line);
    if (!line) return {};
    Seen seen{Shown(window, spyware::IDC_SPYWARE_REG_STALE), line->text().toStdString(),
              static_cast<size_t>(window.Tree()->topLevelItemCount())};
    if (seen.shown) SavePicture(window, "spyware_window_beside_wine");
    window.reject();
    return seen;
  }
};

TEST_F(StaleRegistryWindow, AScanSaysWhenTheRegistryItReadMayBeBehindWine) {
  const Seen alone = Run(RepairMode::Scan);
  EXPECT_FALSE(alone.shown);
  EXPECT_EQ(alone.text, "");
  EXPECT_EQ(alone.groups, 1u);

  testsupport::RunningWineserver wine(machine.prefix().root(), REGISTRY_HELPER);
  const Seen beside = Run(RepairMode::Scan);
  EXPECT_TRUE(beside.shown);
  EXPECT_EQ(beside.text, common::ResourceQText(spyware::IDS_SPYWARE_REG_STALE)
                             .arg(QString::fromStdString(machine.prefix().root().string()))
                             .toStdString());
  // The traces are still read and listed.
  EXPECT_EQ(beside.groups, 1u);

  // The results of a scheduled run were not read from the registry now.
  machine.WriteFile("C:\\spy\\a.exe", "a");
  machine.WriteFile(spyware::ScheduleResultPath(machine.installDir()),
                    "7;adware;Imported Bar;high;C:/spy-a.exe-;4-SOFTWARE\\IMPORTED-Home-http://x-;\r\n");
  EXPECT_FALSE(Run(RepairMode::Import).shown);

  // Once the server has ended, the next scan says nothing of it.
  wine.Stop();
  EXPECT_FALSE(Run(RepairMode::Scan).shown);
}

}  // namespace
}  // namespace spyware_tests
