// The treatment's history rows reach the protected history file as soon as the treatment ends,
// while the window (the session) is still open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/virus_scan/scan_fixture.h"
#include "tunedesk/virus/scan_session.h"

namespace virus_tests {
namespace {

TEST_F(ScanTest, TreatedFilesAreListedInTheHistoryFileRightAfterTheTreatment) {
  Infected("C:\\data\\a.exe");
  virus::CVirusScanSession session(machine.installDir(), 0, observer);
  ASSERT_TRUE(session.Start({"C:\\data"}));
  session.WaitForWorkers();
  ASSERT_EQ(session.Results().Count(), 1u);
  session.StopOrTreat();
  session.WaitForWorkers();
  EXPECT_FALSE(platform::fileExists("C:\\data\\a.exe"));
  // Read from the protected file itself, as another program would while the window stays open.
  EXPECT_EQ(machine.HistoryRows("SELECT old_path FROM deleted_file;"), std::vector<std::string>{"C:\\data\\a.exe"});

  // A second treatment in the same window finds its history open as before.
  Infected("C:\\data\\b.exe");
  ASSERT_TRUE(session.StartScan({"C:\\data"}));
  session.WaitForWorkers();
  session.StopOrTreat();
  session.WaitForWorkers();
  EXPECT_EQ(machine.HistoryRows("SELECT count(*) FROM deleted_file;"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace virus_tests
