// The registry cleaner beside a running Wine: the window says, beside the list it reads from the
// hive files, that they may be older than the running Wine's registry; without a server it says
// nothing of the kind.
#include "tests/cleaning_windows/window_fixture.h"
#include "tests/support/running_wineserver.h"
#include "tunedesk/cleaning/ui/CRegCleanDlg.h"
#include "tunedesk/cleaning/ui/cleaner_lists.h"

namespace cleaning_tests {
namespace {

using namespace cleaning;

class StaleRegistryWindowTest : public CleanerWindowTest {
 protected:
  CleaningMachine machine;
};

TEST_F(StaleRegistryWindowTest, TheRegistryCleanerSaysWhenItsRegistryMayBeBehindWine) {
  machine.InstallRegistryEditor();
  machine.WriteText(kHistoryKey + "\\txt", "a", "C:\\gone\\a.txt");
  RegistryCleaner engine(machine.installDir());
  {
    CRegCleanDlg window(engine);
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
    EXPECT_FALSE(Shown(window, IDC_REG_STALE));
    window.reject();
  }

  testsupport::RunningWineserver wine(machine.prefix().root(), REGISTRY_HELPER);
  CRegCleanDlg window(engine);
  window.show();
  ASSERT_TRUE(WaitFor([&] { return window.IsIdle(); }));
  EXPECT_TRUE(Shown(window, IDC_REG_STALE));
  const QString expected = QString::fromStdString(common::ResourceText(IDS_REG_STALE))
                               .arg(QString::fromStdString(machine.prefix().root().string()));
  EXPECT_EQ(Label(window, IDC_REG_STALE), expected.toStdString());
  // The list is still read and shown; only the change waits for Wine to end.
  EXPECT_EQ(window.Entries().Rows().size(), 1u);
  SavePicture(window, "registry_cleaner_beside_wine");
  window.reject();
}

}  // namespace
}  // namespace cleaning_tests
