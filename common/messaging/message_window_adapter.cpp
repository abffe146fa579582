/*
 * Bridges a platform message window into Qt. A socket notifier on the window's descriptor wakes
 * the event loop, and every message waiting then is re-emitted as a signal.
 */
#include "common/messaging/message_window_adapter.h"

namespace common {

std::unique_ptr<MessageWindowAdapter> MessageWindowAdapter::create(std::string_view className, std::string_view title,
                                                                   QObject* parent) {
  auto window = platform::MessageWindow::create(className, title);
  if (!window) return nullptr;
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<MessageWindowAdapter>(new MessageWindowAdapter(std::move(*window), parent));
}

MessageWindowAdapter::MessageWindowAdapter(platform::MessageWindow window, QObject* parent)
    : QObject(parent), window_(std::move(window)), notifier_(window_.descriptor(), QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &MessageWindowAdapter::deliverWaitingMessages);
}

void MessageWindowAdapter::deliverWaitingMessages() {
  // One activation can deliver several waiting messages, each as its own signal, in order.
  for (const auto& message : window_.takeMessages()) {
    if (message.message == platform::WM_TESKAR_BRING_TO_FRONT)
      emit bringToFrontRequested();
    else
      emit messageReceived(message.message, message.wParam, message.lParam);
  }
}

}  // namespace common
