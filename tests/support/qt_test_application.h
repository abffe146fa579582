#pragma once
// The Qt application of a test executable: created on first use, headless (the offscreen platform
// unless QT_QPA_PLATFORM says otherwise), with a Hangul font so pictures of windows are stable.
#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/peer_process.h"

namespace testsupport {

inline QApplication& QtTestApplication() {
  static int argc = 1;
  static char name[] = "teskar-tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: torn down among the other statics at exit, the application would take down
  // input devices that QTest's synthetic events still hold.
  static QApplication* application = new QApplication(argc, argv);
  static const bool fontSet = [] {
    QFont font(QStringLiteral("NanumGothic"));
    font.setPointSize(9);
    QApplication::setFont(font);
    return true;
  }();
  (void)fontSet;
  return *application;
}

// Serves the window thread's events until predicate() holds; false when the patience ran out first.
inline bool serveEventsUntil(const std::function<bool()>& predicate) {
  const auto deadline = std::chrono::steady_clock::now() + kPeerPatience;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testsupport
