/*
 * Shows message boxes on the thread that owns this object, either directly or by queuing the call
 * to that thread.
 */
#include "sentinel/ui/queued_notices.h"

#include <QThread>

#include "common/message_box.h"
#include "common/resources/resource_module.h"

namespace sentinel {

void QueuedNotices::ShowBox(const std::string& text, const std::string& caption, unsigned style) {
  // thread() is the owning thread; a call from there shows the box directly and blocks until it
  // closes.
  if (QThread::currentThread() == thread()) {
    common::MessageBoxes().Show(text, caption, style);
    return;
  }
  // The strings are captured by value, so the queued call keeps its own copies after the caller
  // returns.
  QMetaObject::invokeMethod(
      this, [text, caption, style] { common::MessageBoxes().Show(text, caption, style); }, Qt::QueuedConnection);
}

void QueuedNotices::ShowTextBox(int textId, const std::string& caption, unsigned style) {
  ShowBox(common::ResourceText(textId), caption, style);
}

}  // namespace sentinel
