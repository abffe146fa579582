// Where windows, boxes and popups open on a real desktop with a window manager: a window the
// program does not place opens centred on the window it belongs to (the screen for the first one),
// where the toolkit believes it is, so its drop-down list opens at its control and its file dialog
// and boxes centred on it; a box of a program that shows no window opens centred on the screen.
#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>
#include <QTimer>

#include "common/skin/CSkinnedDialog.h"
#include "common/skin/machine_file_dialog.h"
#include "common/skin/qt_message_boxes.h"
#include "surveyor/surveyor_ids.h"
#include "surveyor/ui/CTeskarReportDlg.h"
#include "tests/desktop_windows/desktop_fixture.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/cleaning/cleaning.h"
#include "tunedesk/cleaning/cleaning_ids.h"
#include "tunedesk/cleaning/ui/CHisCleanDlg.h"

namespace desktoptest {
namespace {

class PlacementTest : public DesktopWindowTest {
 protected:
  void SetUp() override {
    DesktopWindowTest::SetUp();
    if (HasFatalFailure()) return;
    common::SetMessageBoxService(&realBoxes);
    unanswered = std::make_unique<UnansweredBoxes>();
  }
  void TearDown() override {
    unanswered.reset();
    common::SetMessageBoxService(nullptr);
    DesktopWindowTest::TearDown();
  }

  // Where the toolkit believes the window's own area is, against where the server has it.
  static void ExpectBelievedWhereItIs(QWidget& window, const char* what) {
    const std::optional<ScreenPlace> client = ClientPlaceOf(window);
    ASSERT_TRUE(client) << what;
    const QPoint believed = window.mapToGlobal(QPoint(0, 0));
    EXPECT_LE(std::abs(believed.x() - client->x), 1)
        << what << ": the toolkit has " << believed.x() << "," << believed.y() << ", the server " << client->x << ","
        << client->y;
    EXPECT_LE(std::abs(believed.y() - client->y), 1) << what;
  }
  // Centred on the other place, up to the frame the manager puts around the window.
  static void ExpectCentredOn(QWidget& window, const ScreenPlace& on, const char* what) {
    const std::optional<ScreenPlace> place = PlaceOf(window);
    const std::optional<ScreenPlace> client = ClientPlaceOf(window);
    ASSERT_TRUE(place && client) << what;
    const int frameWidth = place->width - client->width, frameHeight = place->height - client->height;
    EXPECT_LE(std::abs(place->CentreX() - on.CentreX()), frameWidth + 1)
        << what << ": at " << place->x << "," << place->y << " " << place->width << "x" << place->height << ", on "
        << on.x << "," << on.y << " " << on.width << "x" << on.height;
    EXPECT_LE(std::abs(place->CentreY() - on.CentreY()), frameHeight + 1) << what;
  }
  // Acts on the first visible top-level window of the class that is not yet known, from inside
  // the modal loop that shows it, once the server shows it.
  template <class Window>
  static std::unique_ptr<QTimer> WhenShown(std::function<void(Window&)> act) {
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [timer = timer.get(), act] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<Window*>(widget);
        if (!window || !window->isVisible()) continue;
        const std::optional<ScreenPlace> place = PlaceOf(*window);
        if (!place || !place->viewable) return;
        timer->stop();
        act(*window);
        return;
      }
    });
    timer->start(20);
    return timer;
  }

  common::QtMessageBoxService realBoxes;
  std::unique_ptr<UnansweredBoxes> unanswered;
};

// surveyor's window, left to open where it will: the toolkit knows where it is, its drop-down
// list opens at the list's control and its file dialog centred on it.
TEST_F(PlacementTest, SurveyorsDropDownAndFileDialogOpenAtItsWindow) {
  testsupport::TemporaryPrefix machine;
  surveyor::UploadSettings settings;
  settings.installDir = "C:\\Teskarun";
  surveyor::CTeskarReportDlg window(std::make_unique<surveyor::SupportUploadSession>(settings));
  window.show();
  ASSERT_TRUE(WaitUntilShown(window));
  ExpectBelievedWhereItIs(window, "the window");
  const std::optional<ScreenPlace> windowPlace = PlaceOf(window);
  ASSERT_TRUE(windowPlace);
  EXPECT_GT(windowPlace->x, 50) << "opened away from the screen's corner";

  auto* kinds = window.Control<QComboBox>(surveyor::IDC_QUESTION_KIND);
  ASSERT_TRUE(kinds);
  ASSERT_TRUE(ClickAt(window, kinds->mapTo(&window, kinds->rect().center())));
  QWidget* popup = kinds->view()->window();
  ASSERT_TRUE(WaitFor([&] {
    const std::optional<ScreenPlace> place = PlaceOf(*popup);
    return popup->isVisible() && place && place->viewable;
  }));
  const std::optional<ScreenPlace> popupPlace = PlaceOf(*popup);
  const std::optional<ScreenPlace> client = ClientPlaceOf(window);
  ASSERT_TRUE(popupPlace && client);
  const QPoint control = kinds->mapTo(&window, QPoint(0, 0)) + QPoint(client->x, client->y);
  EXPECT_LE(std::abs(popupPlace->x - control.x()), 4) << "popup at " << popupPlace->x << "," << popupPlace->y
                                                      << ", its control at " << control.x() << "," << control.y();
  // The list opens over its control or just below it.
  EXPECT_LE(popupPlace->y, control.y() + kinds->height() + 4);
  EXPECT_GE(popupPlace->y + popupPlace->height, control.y());
  EXPECT_TRUE(Desktop().SavePicture(Pictures() / "desktop_surveyor_drop_down.png"));
  kinds->hidePopup();

  bool seen = false;
  auto dialogShown = WhenShown<common::MachineFileDialog>([&](common::MachineFileDialog& dialog) {
    seen = true;
    ExpectBelievedWhereItIs(dialog, "the file dialog");
    ExpectCentredOn(dialog, *windowPlace, "the file dialog");
    EXPECT_TRUE(SavePictureOf(dialog, "desktop_surveyor_file_dialog.png"));
    dialog.reject();
  });
  auto* browse = window.Control<QWidget>(surveyor::IDC_BROWSE);
  ASSERT_TRUE(browse);
  ASSERT_TRUE(ClickAt(window, browse->mapTo(&window, browse->rect().center())));
  ASSERT_TRUE(WaitFor([&] { return seen; }));
}

// The history cleaner opened over the main window: its confirmation box opens centred on it.
TEST_F(PlacementTest, TheHistoryCleanersConfirmationOpensCentredOnIt) {
  testsupport::TemporaryPrefix machine;
  common::CSkinnedDialog mainWindow(120, common::CSkinnedDialog::Frame::FreeStanding);
  mainWindow.show();
  ASSERT_TRUE(WaitUntilShown(mainWindow));
  cleaning::HistoryCleaner engine(
      cleaning::HistoryCleaner::Pauses{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  cleaning::CHisCleanDlg window(engine, &mainWindow);
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  ASSERT_TRUE(WaitUntilShown(window));
  ExpectBelievedWhereItIs(window, "the history cleaner");
  const std::optional<ScreenPlace> windowPlace = PlaceOf(window);
  ASSERT_TRUE(windowPlace);
  ExpectCentredOn(window, *PlaceOf(mainWindow), "the history cleaner on the main window");

  bool seen = false;
  NextBox confirmation([&](QMessageBox& box) {
    seen = true;
    ExpectCentredOn(box, *windowPlace, "the confirmation");
    EXPECT_TRUE(SavePictureOf(box, "desktop_history_cleaner_confirmation.png"));
    box.done(QMessageBox::Cancel);
  });
  auto* run = window.Control<QWidget>(cleaning::IDC_CLEAN_RUN);
  ASSERT_TRUE(run);
  ASSERT_TRUE(ClickAt(window, run->mapTo(&window, run->rect().center())));
  ASSERT_TRUE(WaitFor([&] { return seen && window.IsIdle(); }));
}

// A box of a program that shows no window (the agent's, after its alarm window went) opens centred
// on the screen, not where the window manager puts windows it was told nothing about.
TEST_F(PlacementTest, ABoxWithoutAWindowOpensCentredOnTheScreen) {
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  ASSERT_FALSE(common::MessageBoxOwner());
  bool seen = false;
  NextBox box([&](QMessageBox& shown) {
    seen = true;
    const ScreenPlace screen{0, 0, 1024, 768, true};
    ExpectCentredOn(shown, screen, "the box");
    EXPECT_TRUE(SavePictureOf(shown, "desktop_box_without_window.png"));
    shown.done(QMessageBox::Ok);
  });
  common::MessageBoxes().Show("치료했습니다.", "Teskarun", common::MB_OK | common::MB_ICONINFORMATION);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace desktoptest
