/*
 * Implements the base of the cleaner dialogs. StartSoon marks the window busy at once and defers
 * the work with a single-shot timer. StartWhenFree then retries every kRetryDelayMs until the
 * worker accepts the work. RunEnded makes the window idle again and emits runFinished. reject
 * refuses to close a busy window. If cancelled_ is set before the timer fires, no work starts and
 * the window becomes idle and calls StartCancelled.
 */
#include "tunedesk/cleaning/ui/cleaner_window.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"

namespace cleaning {

CleanerWindow::CleanerWindow(int templateId, int busyTextId, QWidget* parent)
    : CSkinnedDialog(templateId, Frame::FreeStanding, parent), busyTextId_(busyTextId) {}

// The worker is stopped and joined here as well; EndWorker is also called by derived destructors
// first.
CleanerWindow::~CleanerWindow() { EndWorker(); }

void CleanerWindow::reject() {
  if (!idle_) {
    Ask(busyTextId_, common::MB_OK);
    return;
  }
  CSkinnedDialog::reject();
}

void CleanerWindow::StartSoon(std::function<void(std::stop_token)> work, int delayMs) {
  // The window is set busy at once rather than when the timer fires, so a close during the start
  // delay is refused.
  idle_ = false;
  QTimer::singleShot(delayMs, this, [this, work = std::move(work)] {
    if (cancelled_) {
      SetIdle();
      StartCancelled();
      return;
    }
    StartWhenFree(work);
  });
}

void CleanerWindow::StartWhenFree(std::function<void(std::stop_token)> work) {
  // The last report of a run can reach the window a moment before its thread has returned.
  if (worker_.Start(work)) {
    workerStarted_ = true;
    return;
  }
  // When Start refuses, the same work is tried again after kRetryDelayMs (20 ms), repeating until
  // it is accepted; idle_ stays false the whole time.
  QTimer::singleShot(kRetryDelayMs, this, [this, work = std::move(work)] { StartWhenFree(work); });
}

void CleanerWindow::RunEnded() {
  idle_ = true;
  emit runFinished();
}

void CleanerWindow::ShowLabel(int controlId, const QString& text) {
  common::ShowFittedText(Control<QLabel>(controlId), text);
}

void CleanerWindow::ShowVisible(int controlId, bool visible) {
  if (auto* control = Control(controlId)) control->setVisible(visible);
}

QAbstractButton* CleanerWindow::Button(int controlId) const { return Control<QAbstractButton>(controlId); }

int CleanerWindow::Ask(int textId, unsigned style) {
  return common::MessageBoxes().ShowResource(textId, common::IDS_MESSAGE_CAPTION, style);
}

int CleanerWindow::Ask(const QString& text, unsigned style) {
  return common::MessageBoxes().Show(text.toStdString(), common::ResourceText(common::IDS_MESSAGE_CAPTION), style);
}

}  // namespace cleaning
