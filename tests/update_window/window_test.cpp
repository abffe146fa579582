// The updater's window with a scripted run: its delay, its bars and texts, its close rules.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "common/resources/resource_module.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "refresher/ui/CRuvexLiveUpdateDlg.h"
#include "refresher/update/update_ids.h"
#include "tests/support/peer_process.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"

namespace {

using namespace update;
using refresher::CRuvexLiveUpdateDlg;

// A run that reports what the test scripts, and waits at the gate before it finishes.
class ScriptedSession final : public UpdateSession {
 public:
  // Runs on the session's worker thread, not the GUI thread. It reports overall 50 and file 0,
  // adds one row whose name holds Korean text and quotes, then reports file 42 and sets
  // `reported`. It then blocks on `gate` and reads `summary` only once the gate opens, so a test
  // must fill `summary` before calling set_value.
  void Run(std::stop_token, UpdateSink& sink) override {
    started = true;
    sink.CountersChanged({.overall = 50, .file = 0});
    sink.RowAdded(0, {.fname = "한글 모듈 \"v2\".dll", .fsize = 123456});
    sink.CountersChanged({.overall = 50, .file = 42});
    reported.set_value();
    gate.get_future().wait();
    sink.Finished(summary);
  }
  // Atomic because Run sets it on the worker while the test reads it on its own thread. It is read
  // after the window is gone, to tell whether the delay ever handed the run to the session.
  std::atomic<bool> started{false};
  // Each promise can be set only once, and get_future can be called once, so each test opens the
  // gate at most once.
  std::promise<void> reported, gate;
  UpdateSummary summary;
};

class UpdateWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds the Qt application before any widget exists. Loads the Korean resource module so the
    // window's texts and the IDS lookups below resolve. TearDown clears the module again so no
    // later test keeps it.
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  int Bar(CRuvexLiveUpdateDlg& window, int id) { return window.Control<common::CGradientProgressCtrl>(id)->GetPos(); }
  QString Text(CRuvexLiveUpdateDlg& window, int id) { return window.Control<QLabel>(id)->text(); }

  testsupport::RecordingMessageBoxes boxes;
  ScriptedSession session;
};

TEST_F(UpdateWindow, TheRunStartsAfterTheDelayShowsItsProgressCannotBeClosedAndClosesTheWindowWhenOver) {
  CRuvexLiveUpdateDlg window(session);
  ASSERT_TRUE(window.IsBuilt());
  EXPECT_EQ(window.windowTitle(), common::ResourceQText(IDS_WINDOW_TITLE));
  EXPECT_EQ(window.RunState(), CRuvexLiveUpdateDlg::State::Waiting);
  EXPECT_EQ(Bar(window, IDC_OVERALL_PROGRESS), 0);
  EXPECT_EQ(Bar(window, IDC_FILE_PROGRESS), 0);
  window.show();

  // serveEventsUntil keeps the event loop turning while the future is polled with a zero timeout.
  // The bar is checked as well, because the future alone does not prove the window has shown the
  // last counters.
  auto reported = session.reported.get_future();
  ASSERT_TRUE(testsupport::serveEventsUntil([&] {
    return reported.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
           Bar(window, IDC_FILE_PROGRESS) == 42;
  }));
  EXPECT_EQ(window.RunState(), CRuvexLiveUpdateDlg::State::Running);
  EXPECT_EQ(Bar(window, IDC_OVERALL_PROGRESS), 50);
  EXPECT_EQ(Text(window, IDC_FILE_NAME), QStringLiteral("한글 모듈 \"v2\".dll"));
  EXPECT_EQ(Text(window, IDC_FILE_SIZE), QStringLiteral("123456"));
  // Saves a picture of the window next to the install folder; nothing is asserted on it.
  window.grab().save(QString::fromStdString(std::string(TESKAR_INSTALL_DIR) + "/../tests/update-window.png"));

  // While the run goes on, neither the close button, nor Escape, nor the system's close ends it.
  window.Control<QAbstractButton>(common::IDC_CLOSE)->click();
  QTest::keyClick(&window, Qt::Key_Escape);
  window.close();
  QCoreApplication::processEvents();
  // One processEvents pass lets any queued close take effect before visibility is checked.
  EXPECT_TRUE(window.isVisible());

  // Set before the gate opens, because Run reads the summary only after the wait returns. An
  // Updated end closes the window as Accepted and shows no message box.
  session.summary.end = RunEnd::Updated;
  session.gate.set_value();
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return !window.isVisible(); }));
  ASSERT_TRUE(window.Summary().has_value());
  EXPECT_EQ(window.Summary()->end, RunEnd::Updated);
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(UpdateWindow, AMessageOfTheRunIsShownBeforeTheWindowCloses) {
  // The gate is opened before the window exists, so the run ends as soon as the delay starts it. A
  // DatabaseError end with a text id produces one error box with the common caption before the
  // window closes.
  session.summary = {.end = RunEnd::DatabaseError, .messageTextId = IDS_UPDATE_FAILED};
  session.gate.set_value();
  CRuvexLiveUpdateDlg window(session);
  window.show();
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return !window.isVisible(); }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, IDS_UPDATE_FAILED);
  EXPECT_EQ(boxes.Boxes()[0].captionId, common::IDS_MESSAGE_CAPTION);
  EXPECT_TRUE(boxes.Boxes()[0].style & common::MB_ICONERROR);
}

TEST_F(UpdateWindow, ClosingBeforeTheRunStartsEndsWithoutAnUpdate) {
  // Opened so that a run started by mistake could not block its worker forever.
  session.gate.set_value();
  {
    CRuvexLiveUpdateDlg window(session);
    window.show();
    window.Control<QAbstractButton>(common::IDC_CLOSE)->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
    // Past the start delay nothing starts any more.
    QTest::qWait(CRuvexLiveUpdateDlg::kStartDelayMs * 2);
    EXPECT_FALSE(window.Summary().has_value());
  }
  EXPECT_FALSE(session.started);
}

TEST_F(UpdateWindow, TheMinimizeButtonMinimizes) {
  // The gate is open so the run can finish. The second wait lets it end before the window is
  // destroyed at the end of the test.
  session.gate.set_value();
  CRuvexLiveUpdateDlg window(session);
  window.show();
  window.Control<QAbstractButton>(common::IDC_MINIMIZE)->click();
  EXPECT_TRUE(testsupport::serveEventsUntil([&] { return window.isMinimized(); }));
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return window.Summary().has_value(); }));
}

}  // namespace
