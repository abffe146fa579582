#pragma once
// A window of this program that receives the messages other programs post to it (platform/messages.h),
// served by the Qt event loop of the thread that creates it: one signal per message.
#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <string_view>

#include "platform/messages.h"

namespace common {

class MessageWindowAdapter : public QObject {
  Q_OBJECT

 public:
  // nullptr when the window cannot be created (platform::lastError() says why).
  static std::unique_ptr<MessageWindowAdapter> create(std::string_view className, std::string_view title,
                                                      QObject* parent = nullptr);

  const platform::WindowHandle& handle() const { return window_.handle(); }
  platform::MessageWindow& window() { return window_; }

 signals:
  // Every message posted to the window, in the order posted.
  void messageReceived(quint32 message, quint64 wParam, qint64 lParam);
  // A second instance of the program asked this one to restore its window and come to the front
  // (platform::requestBringToFront); it is not also sent as messageReceived.
  void bringToFrontRequested();

 private:
  MessageWindowAdapter(platform::MessageWindow window, QObject* parent);
  void deliverWaitingMessages();

  platform::MessageWindow window_;
  QSocketNotifier notifier_;
};

}  // namespace common
