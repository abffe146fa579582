// A skinned frameless window dragged by its client area with the real pointer on a desktop with a
// window manager: it follows the pointer by exactly the distance dragged, freshly opened or not,
// however quickly the user drags, and stays where it was let go.
#include "common/skin/CSkinnedDialog.h"
#include "tests/desktop_windows/desktop_fixture.h"

namespace desktoptest {
namespace {

using common::CSkinnedDialog;

// Counts the left-button presses a window receives.
class PressCounter : public QObject {
 public:
  explicit PressCounter(QWidget& window) { window.installEventFilter(this); }
  int Count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) ++count_;
    return false;
  }

 private:
  int count_ = 0;
};

enum class Pace {
  Slow,   // the program sees the press before the pointer moves, and each step before the next
  Quick,  // press, move and release reach the server before the program has seen the press
};

class DragTest : public DesktopWindowTest {
 protected:
  static std::string At(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

  // Drags the window by the grip (a point of its own area, where nothing else takes the press) with
  // the real pointer. The place the window had before; ends once the window stands where it was
  // dropped or the patience ran out.
  static ScreenPlace Drag(QWidget& window, QPoint grip, QPoint by, Pace pace) {
    const std::optional<ScreenPlace> start = ClientPlaceOf(window);
    EXPECT_TRUE(start);
    if (!start) return {};
    const int x = start->x + grip.x(), y = start->y + grip.y();
    if (pace == Pace::Quick) {
      EXPECT_TRUE(Desktop().Input("mousemove " + At(x, y) + " mousedown 1 mousemove " + At(x + by.x(), y + by.y()) +
                                  " mouseup 1"));
    } else {
      PressCounter presses(window);
      EXPECT_TRUE(Desktop().Input("mousemove " + At(x, y) + " mousedown 1"));
      EXPECT_TRUE(WaitFor([&] { return presses.Count() == 1; }));
      constexpr int kSteps = 4;
      for (int step = 1; step <= kSteps; ++step) {
        const QPoint now = by * step / kSteps;
        EXPECT_TRUE(Desktop().Input("mousemove " + At(x + now.x(), y + now.y())));
        EXPECT_TRUE(WaitFor([&] {
          const std::optional<ScreenPlace> place = ClientPlaceOf(window);
          return place && place->x == start->x + now.x() && place->y == start->y + now.y();
        })) << "step "
            << step;
      }
      EXPECT_TRUE(Desktop().Input("mouseup 1"));
    }
    WaitFor([&] {
      const std::optional<ScreenPlace> place = ClientPlaceOf(window);
      return place && place->x == start->x + by.x() && place->y == start->y + by.y();
    });
    return *start;
  }

  // After a drag: the pointer goes elsewhere without a button held, and the manager has handled it
  // (its activation of the window comes after the motion).
  static void MovePointerAway(QWidget& window) {
    EXPECT_TRUE(Desktop().Input("mousemove 1000 740"));
    EXPECT_TRUE(Desktop().Input("windowactivate --sync " + std::to_string(window.winId())));
    QApplication::processEvents();
  }
};

TEST_F(DragTest, AFreshlyOpenedWindowFollowsThePointerExactlyAndStaysWhereItWasLetGo) {
  struct Case {
    const char* what;
    Pace pace;
    const char* picture;
  };
  const Case cases[] = {
      {"a drag the program follows step by step", Pace::Slow, "desktop_dialog_after_drag.png"},
      {"a drag over before the program saw the press", Pace::Quick, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scan window's template: a free-standing skinned window as the suite opens it.
    CSkinnedDialog dialog(134, CSkinnedDialog::Frame::FreeStanding);
    ASSERT_TRUE(dialog.IsBuilt());
    dialog.show();
    ASSERT_TRUE(WaitUntilShown(dialog));
    // Its title strip, where the background is all there is.
    const QPoint grip(dialog.width() / 2, 20);

    const ScreenPlace first = Drag(dialog, grip, QPoint(100, 0), c.pace);
    MovePointerAway(dialog);
    std::optional<ScreenPlace> place = ClientPlaceOf(dialog);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->x, first.x + 100);
    EXPECT_EQ(place->y, first.y);
    if (c.picture) {
      EXPECT_TRUE(SavePictureOf(dialog, c.picture));
    }

    // Again from where it now stands, down and to the left.
    const ScreenPlace second = Drag(dialog, grip, QPoint(-60, 80), c.pace);
    MovePointerAway(dialog);
    place = ClientPlaceOf(dialog);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->x, second.x - 60);
    EXPECT_EQ(place->y, second.y + 80);
    // The toolkit knows where the window is, for the boxes it centres on it.
    EXPECT_TRUE(WaitFor([&] { return dialog.geometry().topLeft() == QPoint(place->x, place->y); }))
        << dialog.geometry().x() << "," << dialog.geometry().y();
    dialog.close();
  }
}

}  // namespace
}  // namespace desktoptest
