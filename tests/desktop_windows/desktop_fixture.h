#pragma once
// Window tests on a real X desktop: one X server (and, when asked, one window manager) per test
// process, started before the first test and ended after the last, with the Qt application on it
// (the xcb platform). CTest runs every test as a process of its own, so every test has its own
// server and manager, on a free display number. The tests run the suite's windows
// as a user meets them: placed by the manager, driven by the real pointer and keys through the
// server, their places read back from the server. A test fails, naming them, when the desktop's
// programs are not installed (scripts/install-deps.sh installs them): it is never skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/resources/resource_module.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/real_desktop.h"

namespace desktoptest {

namespace fs = std::filesystem;
using testsupport::RealDesktop;
using testsupport::ScreenPlace;

// How long a test waits for the desktop to do what a user sees at once; only a bound.
constexpr int kDesktopPatienceMs = 20000;

// The desktop of this test process; each test folder registers one, in one file, with
// DESKTOP_ENVIRONMENT.
class DesktopEnvironment : public ::testing::Environment {
 public:
  explicit DesktopEnvironment(RealDesktop::Manager manager) : manager_(manager) {}

  void SetUp() override {
    missing_ = RealDesktop::Missing(manager_);
    if (!missing_.empty()) return;
    desktop_ = std::make_unique<RealDesktop>();
    if (!desktop_->Start(manager_)) {
      failure_ = desktop_->Failure();
      return;
    }
    qputenv("DISPLAY", desktop_->Display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    testsupport::QtTestApplication();
    ready_ = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!ready_)
      failure_ = "the program runs on the " + QGuiApplication::platformName().toStdString() + " platform, not on X";
  }
  void TearDown() override {
    // No window is left on a server that goes.
    if (ready_) {
      for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
      QApplication::processEvents();
    }
    desktop_.reset();
  }

  static DesktopEnvironment*& Instance() {
    static DesktopEnvironment* instance = nullptr;
    return instance;
  }
  const std::string& Missing() const { return missing_; }
  bool Ready() const { return ready_; }
  const std::string& Failure() const { return failure_; }
  RealDesktop& Desktop() { return *desktop_; }

 private:
  RealDesktop::Manager manager_;
  std::unique_ptr<RealDesktop> desktop_;
  std::string missing_;
  std::string failure_;  // why the desktop did not come up
  bool ready_ = false;
};

#define DESKTOP_ENVIRONMENT(manager)                                                                              \
  [[maybe_unused]] static ::testing::Environment* const desktopEnvironment = ::testing::AddGlobalTestEnvironment( \
      ::desktoptest::DesktopEnvironment::Instance() = new ::desktoptest::DesktopEnvironment(manager))

// First thing in a fixture's SetUp: fails the test when the desktop's programs are missing or the
// desktop did not come up.
#define REQUIRE_DESKTOP()                                                                                \
  do {                                                                                                   \
    ::desktoptest::DesktopEnvironment* environment = ::desktoptest::DesktopEnvironment::Instance();      \
    ASSERT_TRUE(environment);                                                                            \
    ASSERT_TRUE(environment->Missing().empty())                                                          \
        << "this real-desktop test needs programs that are not installed: " << environment->Missing()    \
        << " (scripts/install-deps.sh installs them: xvfb openbox xdotool x11-utils imagemagick)";       \
    ASSERT_TRUE(environment->Ready()) << "the real desktop did not come up: " << environment->Failure(); \
  } while (false)

// What every desktop test uses.
class OnDesktop {
 public:
  static RealDesktop& Desktop() { return DesktopEnvironment::Instance()->Desktop(); }

  // Serves the window thread until the condition holds; false when the patience ran out.
  static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kDesktopPatienceMs); }

  // The window's place on the screen with the manager's frame, and its own area, from the server.
  static std::optional<ScreenPlace> PlaceOf(QWidget& window) { return Desktop().WindowPlace(window.winId()); }
  static std::optional<ScreenPlace> ClientPlaceOf(QWidget& window) { return Desktop().ClientPlace(window.winId()); }
  // Shown and placed by the manager: what a user sees.
  static bool WaitUntilShown(QWidget& window) {
    if (WaitFor([&] {
          const std::optional<ScreenPlace> place = PlaceOf(window);
          return window.isVisible() && place && place->viewable;
        }))
      return true;
    // What the server knows of it, for the failure.
    const std::optional<ScreenPlace> place = PlaceOf(window);
    const std::optional<ScreenPlace> client = ClientPlaceOf(window);
    ADD_FAILURE() << "window " << window.winId() << (window.isVisible() ? " visible" : " hidden") << " to the program; "
                  << (place ? "frame at " + std::to_string(place->x) + "," + std::to_string(place->y) +
                                  (place->viewable ? " viewable" : " not viewable")
                            : std::string("no frame"))
                  << "; "
                  << (client ? "own area " + std::to_string(client->width) + "x" + std::to_string(client->height) +
                                   (client->viewable ? " viewable" : " not viewable")
                             : std::string("unknown to the server"));
    return false;
  }
  // Clicks with the real pointer at a point of the window's own area.
  static bool ClickAt(QWidget& window, QPoint point) {
    const std::optional<ScreenPlace> place = ClientPlaceOf(window);
    return place && Desktop().Input("mousemove " + std::to_string(place->x + point.x()) + " " +
                                    std::to_string(place->y + point.y()) + " click 1");
  }

  static fs::path Pictures() { return fs::path(TESKAR_TEST_PICTURES); }
  // A picture of the screen once the window has drawn itself there: a window the manager has just
  // shown may not have painted yet.
  static bool SavePictureOf(QWidget& window, const char* name) {
    if (!QTest::qWaitForWindowExposed(&window, kDesktopPatienceMs)) return false;
    window.repaint();
    QGuiApplication::sync();
    return Desktop().SavePicture(Pictures() / name);
  }
};

// A test of windows on the desktop, with the language module their templates and texts come from.
class DesktopWindowTest : public ::testing::Test, protected OnDesktop {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    common::SetCurrentResourceModule(common::ResourceModule::Load(std::string(TESKAR_INSTALL_DIR) + "/kor.dll"));
    ASSERT_TRUE(common::CurrentResourceModule());
  }
  void TearDown() override { common::SetCurrentResourceModule(nullptr); }
};

// Acts on the next message box that opens (boxes already open are not it), from inside its modal
// loop (the code that asked for it is blocked there meanwhile), once the box is on the screen. act
// must close the box.
class NextBox : public QObject {
 public:
  explicit NextBox(std::function<void(QMessageBox&)> act) : act_(std::move(act)) {
    for (QMessageBox* box : OpenBoxes()) seen_.insert(box);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start(20);
  }
  bool Handled() const { return handled_; }

  static QList<QMessageBox*> OpenBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) boxes << box;
    return boxes;
  }

 private:
  void Look() {
    for (QMessageBox* box : OpenBoxes()) {
      if (seen_.contains(box)) continue;
      const std::optional<ScreenPlace> place = OnDesktop::PlaceOf(*box);
      if (!place || !place->viewable) return;  // not on the screen yet
      seen_.insert(box);
      timer_.stop();
      handled_ = true;
      act_(*box);
      return;
    }
  }

  std::function<void(QMessageBox&)> act_;
  QTimer timer_;
  QSet<QMessageBox*> seen_;
  bool handled_ = false;
};

// Keeps a failing test from waiting without end in a box nobody answers: a box still open after
// the patience fails the test and is closed. Only a bound; nothing is measured.
class UnansweredBoxes : public QObject {
 public:
  UnansweredBoxes() {
    connect(&timer_, &QTimer::timeout, this, [this] { Sweep(); });
    timer_.start(500);
  }

 private:
  void Sweep() {
    const auto now = std::chrono::steady_clock::now();
    for (QMessageBox* box : NextBox::OpenBoxes()) {
      const auto [entry, added] = firstSeen_.try_emplace(box, now);
      if (added || now - entry->second < std::chrono::milliseconds(kDesktopPatienceMs)) continue;
      ADD_FAILURE() << "a box nobody answered: " << box->text().toStdString();
      box->done(QMessageBox::Cancel);
    }
  }

  QTimer timer_;
  std::map<QMessageBox*, std::chrono::steady_clock::time_point> firstSeen_;
};

}  // namespace desktoptest
