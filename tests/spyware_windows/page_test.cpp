// The spyware page: its commands open the spyware window on a scan, on the scheduled run's results
// (window message 14024) and the backup history, one window at a time and without a nested loop.
#include <gmock/gmock.h>

#include <QPointer>

#include "common/messaging/window_message_event.h"
#include "tests/spyware_windows/window_fixture.h"
#include "tunedesk/spyware/spyware_ids.h"
#include "tunedesk/spyware/ui/CSpyWareDlg.h"
#include "tunedesk/spyware/ui/CSpywareHistoryDlg.h"
#include "tunedesk/spyware/ui/CSpywareRepairDlg.h"

namespace spyware_tests {
namespace {

using spyware::CSpyWareDlg;

class SpywarePage : public SpywareWindowTest {};

TEST_F(SpywarePage, EachCommandOpensItsWindowOneAtATime) {
  CSpyWareDlg page(machine.installDir(), nullptr);
  page.show();

  Press(page, spyware::IDC_SPYWARE_SCAN);
  auto* scan = qobject_cast<spyware::CSpywareRepairDlg*>(page.OpenWindow());
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->Mode(), spyware::RepairMode::Scan);
  EXPECT_TRUE(scan->isModal());
  // Another command while it is open opens nothing.
  Press(page, spyware::IDC_SPYWARE_HISTORY);
  EXPECT_EQ(page.OpenWindow(), scan);
  ASSERT_TRUE(WaitFor([&] { return !scan->Busy(); }));
  QPointer<QDialog> closed(scan);
  scan->reject();
  ASSERT_TRUE(WaitFor([&] { return closed.isNull(); }));  // it goes when it is closed

  common::PostWindowMessage(&page, spyware::WM_SPYWARE_IMPORT);
  ASSERT_TRUE(WaitFor([&] { return page.OpenWindow() != nullptr; }));
  auto* imported = qobject_cast<spyware::CSpywareRepairDlg*>(page.OpenWindow());
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->Mode(), spyware::RepairMode::Import);
  ASSERT_TRUE(WaitFor([&] { return !imported->Busy(); }));
  closed = imported;
  imported->reject();
  ASSERT_TRUE(WaitFor([&] { return closed.isNull(); }));

  Press(page, spyware::IDC_SPYWARE_HISTORY);
  EXPECT_TRUE(qobject_cast<spyware::CSpywareHistoryDlg*>(page.OpenWindow()));
  SavePicture(page, "spyware_page");
}

}  // namespace
}  // namespace spyware_tests
