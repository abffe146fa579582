#pragma once
// What the three cleaner dialogs share: one worker at a time behind a queued sink, the close rule
// (closed only while idle, else a text saying why not), and the texts of their labels.
#include <QString>
#include <functional>
#include <string>

#include "common/jobs/job.h"
#include "common/skin/CSkinnedDialog.h"

class QAbstractButton;

namespace cleaning {

class CleanerWindow : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  // How long after a start the worker begins, so the window is seen before the work.
  static constexpr int kStartDelayMs = 500;

  // False while a worker runs or is about to, and before the first run of a window that starts
  // one by itself.
  bool IsIdle() const { return idle_; }

  // The cancel command (button 2, Escape, the system's close) and the close button: close an idle
  // window, else show the busy text and stay.
  void reject() override;

 signals:
  // A run of the worker ended (after its last report reached the window).
  void runFinished();

 protected:
  CleanerWindow(int templateId, int busyTextId, QWidget* parent);
  ~CleanerWindow() override;
  // Asks the worker to stop and waits for it. Every window calls it first in its destructor: the
  // worker reports to members of the window, which go before this base does.
  void EndWorker() { worker_.StopAndJoin(); }

  void CloseCommand() override { reject(); }

  // Starts work on the worker after the start delay, unless the window was cancelled meanwhile
  // (it is then idle again, with nothing started).
  void StartSoon(std::function<void(std::stop_token)> work, int delayMs = kStartDelayMs);
  void RequestStop() { worker_.RequestStop(); }
  // A start that was cancelled before its worker began: the window shows why nothing ran.
  virtual void StartCancelled() {}
  bool WorkerStarted() const { return workerStarted_; }
  // The last report of a run has arrived: the window is idle again.
  void RunEnded();
  void SetBusy() { idle_ = false; }
  void SetIdle() { idle_ = true; }

  // A label control's text; long texts keep their beginning and end, the whole one in the tooltip.
  void ShowLabel(int controlId, const QString& text);
  void ShowNumber(int controlId, uint64_t number) { ShowLabel(controlId, QString::number(number)); }
  void ShowVisible(int controlId, bool visible);
  QAbstractButton* Button(int controlId) const;

  // Set by a stop and by a declined confirmation; the end of a run shows its text.
  bool cancelled_ = false;
  // A message box with a numbered text and the common caption.
  int Ask(int textId, unsigned style);
  int Ask(const QString& text, unsigned style);

 private:
  static constexpr int kRetryDelayMs = 20;
  void StartWhenFree(std::function<void(std::stop_token)> work);

  int busyTextId_;
  bool idle_ = true;
  bool workerStarted_ = false;
  common::JobWorker worker_;
};

}  // namespace cleaning
