// The scan window over a session the test scripts: its reports, sent from another thread as a worker
// sends them, reach the window's controls through the queued sink; its commands reach the session.
// No engine, no signatures, no held files.
#include <QLabel>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <thread>

#include "common/skin/CBackGrdButton.h"
#include "tests/virus_windows/window_fixture.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/ui/CVirusScanDlg.h"
#include "tunedesk/virus/ui/folder_tree_model.h"
#include "tunedesk/virus/ui/scan_result_model.h"

namespace virus_tests {
namespace {

using virus::CVirusScanDlg;
using virus::VirusResultModel;

class ScriptedSession final : public virus::ScanSession {
 public:
  explicit ScriptedSession(virus::VirusScanSink& sink) : sink(sink) {}
  bool Start(std::vector<std::string> chosen) override {
    targets = std::move(chosen);
    state = virus::kScanScanning;
    return true;
  }
  void StopOrTreat() override {
    ++stopOrTreatCommands;
    if (state == virus::kScanScanning) state = virus::kScanStopRequested;
  }
  bool Cancel() override {
    ++cancels;
    if (state == virus::kScanIdle) return true;
    state = virus::kScanStopRequested;
    return false;
  }
  int State() const override { return state; }
  virus::VirusResultList& Results() override { return results; }

  // Runs the script on a thread of its own, as the worker would report, and waits for it.
  void Report(const std::function<void(virus::VirusScanSink&)>& script) {
    std::thread worker([&] { script(sink); });
    worker.join();
  }

  virus::VirusScanSink& sink;
  std::vector<std::string> targets;
  std::atomic<int> state{virus::kScanIdle};
  int stopOrTreatCommands = 0;
  int cancels = 0;
  virus::VirusResultList results;
};

class ScriptedScanWindowTest : public VirusWindowTest {
 protected:
  std::unique_ptr<CVirusScanDlg> OpenWindow(unsigned options) {
    auto window = std::make_unique<CVirusScanDlg>(options, &tree, [this](virus::VirusScanSink& sink) {
      auto made = std::make_unique<ScriptedSession>(sink);
      session = made.get();
      return made;
    });
    window->show();
    QCoreApplication::sendPostedEvents(window.get());
    return window;
  }
  static QString Label(const CVirusScanDlg& window, int id) {
    auto* label = window.Control<QLabel>(id);
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
  }

  virus::CFolderTreeModel tree;
  ScriptedSession* session = nullptr;
};

TEST_F(ScriptedScanWindowTest, RendersTheReportsOfAnotherThreadAndPassesItsCommandsOn) {
  const QModelIndex chosen = tree.IndexOf("C:\\windows");
  ASSERT_TRUE(chosen.isValid());
  tree.setData(chosen, Qt::Checked, Qt::CheckStateRole);
  auto window = OpenWindow(virus::kOptionTypeFilter);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->targets, std::vector<std::string>{"C:\\windows"});
  EXPECT_TRUE(window->IsBusy());

  // Names with quotes, a colon, a newline and Hangul travel as they are.
  virus::VirusScanResult row;
  row.virusName = "Win32.Scripted";
  row.fileName = "\"따옴표\":\n.exe";
  row.folder = "C:\\데이터";
  row.size = 5 * 1024 + 1;
  session->Report([&](virus::VirusScanSink& sink) {
    sink.Phase(virus::IDS_VIRUS_SCANNING_PROCESSES, {});
    sink.CurrentItem("C:\\데이터\\\"따옴표\":\n.exe");
    sink.RowAdded(0, row);
    sink.CountersChanged({.filesScanned = 3, .elapsed = "00:00:07"});
  });
  ASSERT_TRUE(WaitFor(
      [&] { return window->Results().rowCount() == 1 && Label(*window, virus::IDC_VIRUS_ELAPSED) == "00:00:07"; }));
  EXPECT_EQ(Label(*window, virus::IDC_VIRUS_PHASE), common::ResourceQText(virus::IDS_VIRUS_SCANNING_PROCESSES));
  EXPECT_EQ(Label(*window, virus::IDC_VIRUS_FILE), QString::fromUtf8("C:\\데이터\\\"따옴표\":\n.exe"));
  EXPECT_EQ(window->Results().index(0, VirusResultModel::kFileNameColumn).data().toString(),
            QString::fromUtf8("\"따옴표\":\n.exe"));
  EXPECT_EQ(window->Results().index(0, VirusResultModel::kSizeColumn).data().toString(), "5 KB");

  // Busy: close is refused, stop and cancel go to the session.
  Press(*window, virus::IDC_CLOSE);
  Press(*window, virus::IDC_VIRUS_STOP_TREAT);
  EXPECT_EQ(session->stopOrTreatCommands, 1);
  EXPECT_EQ(window->State(), virus::kScanStopRequested);
  window->reject();
  EXPECT_EQ(session->cancels, 1);
  EXPECT_TRUE(window->isVisible());

  // The scan ends: its box, its cleared labels, the treat face.
  session->state = virus::kScanIdle;
  session->Report([](virus::VirusScanSink& sink) {
    sink.ShowMessage(virus::IDS_VIRUS_SCAN_DONE, common::MB_ICONINFORMATION);
    sink.Phase(0, {});
    sink.CurrentItem({});
    sink.CountersChanged({});
    sink.Finished({.result = 2, .stopped = true, .detections = 1});
  });
  ASSERT_TRUE(WaitFor([&] { return window->LastScan() != nullptr; }));
  EXPECT_TRUE(window->LastScan()->stopped);
  EXPECT_EQ(BoxTexts(), (std::vector<int>{virus::IDS_VIRUS_CLOSE_REFUSED, virus::IDS_VIRUS_SCAN_DONE}));
  for (const int label : {virus::IDC_VIRUS_PHASE, virus::IDC_VIRUS_FILE, virus::IDC_VIRUS_ELAPSED})
    EXPECT_EQ(Label(*window, label), "") << label;
  EXPECT_EQ(window->Control<common::CBackGrdButton>(virus::IDC_VIRUS_STOP_TREAT)->BitmapId(),
            CVirusScanDlg::kTreatFaceId);

  // A click on the check box reaches the list the treatment reads.
  auto* list = window->Control<QTreeView>(virus::IDC_VIRUS_RESULTS);
  const QModelIndex check = list->model()->index(0, VirusResultModel::kCheckColumn);
  session->results.Append(row);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(check).center());
  EXPECT_FALSE(session->results.Row(0).checked);

  Press(*window, virus::IDC_CLOSE);
  EXPECT_FALSE(window->isVisible());
}

// Reports still queued when the window goes are dropped with it.
TEST_F(ScriptedScanWindowTest, ReportsQueuedForAWindowThatIsGoneAreDropped) {
  auto window = OpenWindow(virus::kOptionTypeFilter | virus::kOptionDriveMode);
  EXPECT_TRUE(session->targets.empty());  // drive mode reads no tree
  virus::VirusScanSink* sink = &session->sink;
  session->state = virus::kScanIdle;
  std::thread worker([sink] {
    for (int i = 0; i < 100; ++i) sink->CurrentItem("file" + std::to_string(i));
    sink->ShowMessage(virus::IDS_VIRUS_SCAN_DONE, common::MB_OK);
  });
  worker.join();
  window.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
}  // namespace virus_tests
