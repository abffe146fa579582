#pragma once
// What the window tests share: the wait for a window's worker, the press of a window's button and
// the picture of a window saved for a person to look at, also as a fixture base (WindowTest). Every
// test program saves its pictures in <build>/tests/pictures/<its test folder>/ (TESKAR_TEST_PICTURES,
// set for each by teskar_test_folder).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>

namespace testsupport {

// How long a test waits for a window's worker; only a bound, the tests measure no time.
constexpr int kWindowPatienceMs = 120000;

// The folder the test program saves its pictures in.
inline QString PictureFolder() { return QStringLiteral(TESKAR_TEST_PICTURES); }

// Runs the window thread's events until the condition holds; false when the patience ran out.
inline bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kWindowPatienceMs); }

// Clicks a button of a window (a skinned window or a page: anything with Control<T>(id)); the test
// fails when the window has no such button.
template <class Window>
void Press(const Window& window, int controlId) {
  auto* button = window.template Control<QAbstractButton>(controlId);
  ASSERT_TRUE(button) << controlId;
  button->click();
}

// Saves a picture of the window for a person to look at, as <name>.png in the picture folder.
inline void SavePicture(QWidget& window, const QString& name) {
  QDir().mkpath(PictureFolder());
  EXPECT_TRUE(window.grab().save(QDir(PictureFolder()).filePath(name + ".png"))) << name.toStdString();
}

// A fixture of window tests, with the helpers above as its own.
class WindowTest : public ::testing::Test {
 protected:
  static bool WaitFor(const std::function<bool()>& condition) { return testsupport::WaitFor(condition); }
  template <class Window>
  static void Press(const Window& window, int controlId) {
    testsupport::Press(window, controlId);
  }
  static void SavePicture(QWidget& window, const QString& name) { testsupport::SavePicture(window, name); }
};

}  // namespace testsupport
