// Enter and Escape typed on the real keyboard, through the X server, never close a skinned window,
// a page inside it or a dialog opened over it, whichever control has the focus.
#include <QKeyEvent>

#include "common/skin/CBackGrdButton.h"
#include "common/skin/CSkinnedDialog.h"
#include "tests/desktop_windows/desktop_fixture.h"

namespace desktoptest {
namespace {

using common::CSkinnedDialog;

// Counts the key presses that reach the program.
class KeyCounter : public QObject {
 public:
  KeyCounter() { QApplication::instance()->installEventFilter(this); }
  ~KeyCounter() override { QApplication::instance()->removeEventFilter(this); }
  int Count() const { return count_; }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    // Counted once, at the window the server gave it to.
    if (event->type() == QEvent::KeyPress && target->isWindowType()) ++count_;
    return false;
  }

 private:
  int count_ = 0;
};

class KeysTest : public DesktopWindowTest {};

TEST_F(KeysTest, EnterAndEscapeFromTheKeyboardCloseNoWindowPageOrDialog) {
  // The main window's template with the virus page in it, and the scan window over both.
  CSkinnedDialog main(120, CSkinnedDialog::Frame::FreeStanding);
  CSkinnedDialog page(133, CSkinnedDialog::Frame::Child, &main);
  page.move(26, 73);
  main.show();
  page.show();
  ASSERT_TRUE(WaitUntilShown(main));
  CSkinnedDialog dialog(134, CSkinnedDialog::Frame::FreeStanding, &main);
  dialog.move(60, 60);
  dialog.show();
  ASSERT_TRUE(WaitUntilShown(dialog));
  auto* stop = dialog.Control<common::CBackGrdButton>(1188);
  ASSERT_TRUE(stop);
  bool stopClicked = false;
  QObject::connect(stop, &QAbstractButton::clicked, [&] { stopClicked = true; });

  struct Case {
    const char* what;
    QWidget* window;  // activated by the manager
    QWidget* focus;   // the control with the focus, or the window itself
  };
  const Case cases[] = {
      {"the main window", &main, &main},
      {"a page of the main window", &main, &page},
      {"a dialog over it", &dialog, &dialog},
      {"a dialog whose button has the focus", &dialog, stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Desktop().Input("windowactivate --sync " + std::to_string(c.window->winId())));
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == c.window; }));
    c.focus->setFocus();
    for (const char* key : {"Return", "Escape", "KP_Enter"}) {
      SCOPED_TRACE(key);
      KeyCounter keys;
      ASSERT_TRUE(Desktop().Input(std::string("key ") + key));
      ASSERT_TRUE(WaitFor([&] { return keys.Count() >= 1; }));
      QApplication::processEvents();
      EXPECT_TRUE(main.isVisible());
      EXPECT_TRUE(page.isVisible());
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.result(), 0);
      EXPECT_FALSE(stopClicked);
    }
  }
}

}  // namespace
}  // namespace desktoptest
