// The notifier window headless, on a scripted 1024 x 768 screen, with its times shortened.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "common/resources/resource_module.h"
#include "herald/herald_ids.h"
#include "herald/ui/notifier_owner.h"
#include "tests/support/peer_process.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace herald;

// Every place the window was moved to, in order.
class MoveRecorder : public QObject {
 public:
  // Installed as an event filter on construction, so only moves made after the recorder exists are
  // recorded, in the order the window received them.
  explicit MoveRecorder(QWidget& window) { window.installEventFilter(this); }
  // Returns false so each move still reaches the window; the position is read after the move has
  // taken effect.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Move) positions.push_back(static_cast<QWidget*>(watched)->pos());
    return false;
  }
  std::vector<QPoint> positions;
};

// The rectangle reads as left, top, right, bottom edges: the work area stops at y 738, leaving a
// 30-pixel taskbar under it on a 1024 x 768 screen.
CTaskbarNotifier::ScreenArea BottomTaskbar() {
  return {.workArea = {0, 0, 1024, 738}, .screenWidth = 1024, .screenHeight = 768};
}
// The work area begins at x 60, leaving a 60-pixel taskbar strip on the screen's left.
CTaskbarNotifier::ScreenArea LeftTaskbar() {
  return {.workArea = {60, 0, 1024, 768}, .screenWidth = 1024, .screenHeight = 768};
}

class Notifier : public ::testing::Test {
 protected:
  // Loads the language module from the install folder and makes C:\Teskarun and C:\windows inside
  // the temporary prefix, so the updater copy has a folder to land in.
  void SetUp() override {
    testsupport::QtTestApplication();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    fs::create_directories(prefix.onDriveC("Teskarun"));
    fs::create_directories(prefix.onDriveC("windows"));
  }
  // Clears the module so the next test does not inherit it.
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }

  // Waits until the message has slid fully in.
  static bool SlidIn(NotifierOwnerDlg& owner) {
    // The slide reaches kWaiting only after its last step, so the window is at its final place
    // when this returns true.
    return testsupport::serveEventsUntil([&] { return owner.Notifier().State() == CTaskbarNotifier::kWaiting; });
  }
  static void ClickAt(NotifierOwnerDlg& owner, int x, int y) {
    // The point is in the notifier's own coordinates, not the screen's.
    QTest::mouseClick(&owner.Notifier(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  }

  testsupport::TemporaryPrefix prefix;
  // Boxes are recorded instead of shown; the last two tests check what was recorded.
  testsupport::RecordingMessageBoxes boxes;
};

// Long enough that nothing ends by itself while a test looks.
constexpr NotifierTimes kStaying{.showMs = 40, .stayMs = 600'000, .hideMs = 40};

TEST_F(Notifier, ItRisesAboveTheBottomTaskbarToFivePixelsInsideTheWorkArea) {
  NotifierOwnerDlg owner("C:\\Teskarun", kStaying, &BottomTaskbar);
  CTaskbarNotifier& notifier = owner.Notifier();
  EXPECT_EQ(notifier.Plan().placement, Placement::Bottom);
  // Start x 798 is 1024 - 226, the window's width from the screen's right edge; start y 738 is the
  // work area's bottom.
  EXPECT_EQ(notifier.Plan().start, (Point{798, 738}));
  MoveRecorder moves(notifier);
  ASSERT_TRUE(SlidIn(owner));
  // It came up from the taskbar 2 pixels at a time, shown 5 pixels up and left of where it stood.
  ASSERT_FALSE(moves.positions.empty());
  // 793 is 798 - 5; 731 is 738 - 2 for one step - 5.
  EXPECT_EQ(moves.positions.front(), QPoint(793, 731));
  // Fully in: its top 5 pixels above 738 - 160 and its right edge 5 pixels left of the screen's.
  EXPECT_EQ(notifier.geometry(), QRect(793, 573, 226, 160));
  EXPECT_TRUE(notifier.isVisible());
}

TEST_F(Notifier, AfterItsStayItSlidesBackAndEndsTheProgramByItself) {
  // A 30 ms stay lets the message slide in, stay and slide out on its own within the wait.
  NotifierOwnerDlg owner("C:\\Teskarun", {.showMs = 40, .stayMs = 30, .hideMs = 40}, &BottomTaskbar);
  QSignalSpy ended(&owner, &QDialog::finished);
  ASSERT_TRUE(testsupport::serveEventsUntil([&] { return !ended.isEmpty(); }));
  EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
  EXPECT_FALSE(owner.Notifier().isVisible());
  EXPECT_EQ(owner.Notifier().State(), CTaskbarNotifier::kHidden);
  // Ending by itself never copies the updater into the Windows folder.
  EXPECT_FALSE(fs::exists(prefix.onDriveC("windows/refresher.exe")));
}

TEST_F(Notifier, WithTheTaskbarOnTheLeftItSlidesInFromTheWorkAreasLeftEdge) {
  NotifierOwnerDlg owner("C:\\Teskarun", kStaying, &LeftTaskbar);
  CTaskbarNotifier& notifier = owner.Notifier();
  EXPECT_EQ(notifier.Plan().placement, Placement::Left);
  MoveRecorder moves(notifier);
  ASSERT_TRUE(SlidIn(owner));
  // It came out of the work area's left edge.
  ASSERT_FALSE(moves.positions.empty());
  EXPECT_EQ(moves.positions.front(), QPoint(60 - 226 + 2 - 5, 603));
  // Final x 55 is the work area's left edge 60 - 5; y 603 is 768 - 160 - 5, as nothing takes space
  // at the bottom.
  EXPECT_EQ(notifier.geometry(), QRect(55, 603, 226, 160));
  // The picture's save result is not checked; a failed save does not fail the test.
  notifier.grab().save(QString::fromStdString(std::string(TESKAR_INSTALL_DIR) + "/../tests/herald-notifier.png"));
}

TEST_F(Notifier, TheTextIsUnderlinedWhileTheMouseIsOverTheMessage) {
  NotifierOwnerDlg owner("C:\\Teskarun", kStaying, &BottomTaskbar);
  CTaskbarNotifier& notifier = owner.Notifier();
  ASSERT_TRUE(SlidIn(owner));
  // The synthetic cursor of an earlier test may rest where the window came: start from outside.
  QEvent away(QEvent::Leave);
  QCoreApplication::sendEvent(&notifier, &away);
  EXPECT_FALSE(notifier.MouseOver());
  EXPECT_FALSE(notifier.CurrentFont().underline());
  EXPECT_EQ(notifier.CurrentFont().family(), common::ResourceQText(IDS_FONT_FACE));
  EXPECT_EQ(notifier.CurrentFont().pointSizeF(), 9.0);
  const QImage plain = notifier.grab().toImage();

  // The global point 893,673 is the slid-in origin 793,573 plus the local 100,100.
  QEnterEvent enter(QPointF(100, 100), QPointF(100, 100), QPointF(893, 673));
  QCoreApplication::sendEvent(&notifier, &enter);
  EXPECT_TRUE(notifier.MouseOver());
  EXPECT_TRUE(notifier.CurrentFont().underline());
  // The underline changes the drawn pixels, not only the font flag.
  EXPECT_NE(notifier.grab().toImage(), plain);
  EXPECT_EQ(notifier.cursor().shape(), Qt::PointingHandCursor);

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&notifier, &leave);
  EXPECT_FALSE(notifier.MouseOver());
  EXPECT_FALSE(notifier.CurrentFont().underline());
  // Leaving restores exactly the picture taken before the mouse came.
  EXPECT_EQ(notifier.grab().toImage(), plain);
}

TEST_F(Notifier, TheCloseMarkClosesTheMessageStartsTheUpdaterAndElsewhereNothingHappens) {
  // Puts the program built as UPDATE_STAND_IN into the install folder as refresher.exe, so a click
  // on the message can copy and start it.
  fs::copy_file(UPDATE_STAND_IN, prefix.onDriveC("Teskarun/refresher.exe"));
  struct Case {
    const char* what;
    QPoint at;
    bool ends;
    bool startsUpdater;
  };
  // The close mark answers at 200,10 and 193,26 without the updater; the message answers from
  // 100,100 to 217,147 and starts it; 10,10, 212,10 and 100,75 hit neither area.
  const Case cases[] = {
      {"outside both areas", {10, 10}, false, false},      {"just right of the close mark", {212, 10}, false, false},
      {"just above the message", {100, 75}, false, false}, {"the close mark", {200, 10}, true, false},
      {"the close mark's corner", {193, 26}, true, false}, {"the message", {100, 100}, true, true},
      {"the message's corner", {217, 147}, true, true},
  };
  for (const Case& c : cases) {
    // Removes the previous case's copy and report so they cannot satisfy this case's checks.
    fs::remove(prefix.onDriveC("windows/refresher.exe"));
    fs::remove(prefix.onDriveC("windows/refresher.exe.report"));
    NotifierOwnerDlg owner("C:\\Teskarun", kStaying, &BottomTaskbar);
    QSignalSpy ended(&owner, &QDialog::finished);
    ASSERT_TRUE(SlidIn(owner)) << c.what;
    ClickAt(owner, c.at.x(), c.at.y());
    // Without serving the posted message, finished would not yet have been emitted.
    QCoreApplication::processEvents();  // the posted click message
    EXPECT_EQ(ended.size(), c.ends ? 1 : 0) << c.what;
    EXPECT_EQ(owner.Notifier().isVisible(), !c.ends) << c.what;
    if (c.startsUpdater) {
      // A fresh copy in the Windows folder, started with InstallDir in quotes.
      EXPECT_EQ(owner.UpdaterCommandLine(), "C:\\windows\\refresher.exe \"C:\\Teskarun\"") << c.what;
      // The started program reports its own path and its argument on separate lines, so this shows
      // the quotes were taken off the argument.
      EXPECT_EQ(testsupport::waitForReport(prefix.onDriveC("windows/refresher.exe.report")),
                "C:\\windows\\refresher.exe\nC:\\Teskarun\n")
          << c.what;
    } else {
      EXPECT_TRUE(owner.UpdaterCommandLine().empty()) << c.what;
      EXPECT_FALSE(fs::exists(prefix.onDriveC("windows/refresher.exe"))) << c.what;
    }
  }
  // With the updater in place, no case showed a box.
  EXPECT_TRUE(boxes.Boxes().empty());
}

// No refresher.exe is put in the install folder here, so starting it fails.
TEST_F(Notifier, AnUpdaterThatCannotStartIsToldAndTheMessageStillCloses) {
  NotifierOwnerDlg owner("C:\\Teskarun", kStaying, &BottomTaskbar);
  QSignalSpy ended(&owner, &QDialog::finished);
  ASSERT_TRUE(SlidIn(owner));
  ClickAt(owner, 100, 100);
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].textId, IDS_CANNOT_START);
  EXPECT_EQ(boxes.Boxes()[0].captionId, common::IDS_MESSAGE_CAPTION);
  EXPECT_TRUE(boxes.Boxes()[0].style & common::MB_ICONINFORMATION);
  // The dialog still finishes after the failure box.
  EXPECT_EQ(ended.size(), 1);
}

}  // namespace
