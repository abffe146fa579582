#pragma once
// A window message posted to a window of this program: a queued Qt event that carries the message
// number and its two parameters, delivered to the receiver's customEvent on the receiver's thread.
// Windows use it where the system posts a message to itself or to another window of the program
// (PostMessage), and workers use it to report to their window.
#include <QCoreApplication>
#include <QEvent>
#include <cstdint>

namespace common {

class WindowMessageEvent : public QEvent {
 public:
  // The event type of every posted window message; the message number tells them apart.
  static QEvent::Type Type() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
  }

  explicit WindowMessageEvent(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0)
      : QEvent(Type()), message_(message), wParam_(wParam), lParam_(lParam) {}

  uint32_t Message() const { return message_; }
  uint64_t WParam() const { return wParam_; }
  int64_t LParam() const { return lParam_; }

  // The message when event is a posted window message, else 0.
  static uint32_t MessageOf(const QEvent* event) {
    return event->type() == Type() ? static_cast<const WindowMessageEvent*>(event)->Message() : 0;
  }

 private:
  uint32_t message_;
  uint64_t wParam_;
  int64_t lParam_;
};

// PostMessage within this program: queued for the receiver and returns at once; safe from any
// thread. A message still queued when the receiver is destroyed is dropped.
inline void PostWindowMessage(QObject* receiver, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
  QCoreApplication::postEvent(receiver, new WindowMessageEvent(message, wParam, lParam));
}

}  // namespace common
