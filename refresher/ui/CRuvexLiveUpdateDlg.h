#pragma once
// The live updater's window (dialog template 102): two gradient bars, the overall run (1012) and the
// current download (1024), the file's name (1010) and size (1011), and the frame's minimise (1004)
// and close (1005) buttons.
// 600 ms after it opens it starts the update run on a worker; the run reports through queued
// events. While the run goes on the window cannot be closed; when it is over the window shows the
// run's message, if any, and closes itself.
#include <QTimer>
#include <memory>
#include <optional>

#include "common/jobs/job.h"
#include "common/skin/CSkinnedDialog.h"
#include "refresher/update/update.h"

namespace refresher {

class CRuvexLiveUpdateDlg : public common::CSkinnedDialog {
  Q_OBJECT
 public:
  enum class State { Waiting, Running, Closing };
  static constexpr int kStartDelayMs = 600;
  static constexpr int kCloseDelayMs = 1000;
  // The static texts' colour: red 38, green 63, blue 105.
  static constexpr common::COLORREF kTextColor = 0x693F26;
  // The bars run from the skin's blue to its teal, so the percentage stays readable on both.
  static constexpr common::COLORREF kBarStartColor = 0xF6C08A;
  static constexpr common::COLORREF kBarEndColor = 0xBFD42D;

  // session: the run the worker performs; it must outlive the window.
  explicit CRuvexLiveUpdateDlg(update::UpdateSession& session, QWidget* parent = nullptr);
  ~CRuvexLiveUpdateDlg() override;

  State RunState() const { return state_; }
  // The run's summary once it has finished.
  const std::optional<update::UpdateSummary>& Summary() const { return summary_; }

  // The system's close and the Escape key: only while no run is going on.
  void reject() override;

 signals:
  void runFinished();

 protected:
  // The close button: before the run it ends the program without any update, during the run it
  // does nothing, after it it closes.
  void CloseCommand() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class WindowSink;

  void StartRun();
  void ShowProgress(const update::UpdateProgress& progress);
  void ShowFile(const update::UpdateFileRow& row);
  void RunFinished(const update::UpdateSummary& summary);

  update::UpdateSession& session_;
  State state_ = State::Waiting;
  std::optional<update::UpdateSummary> summary_;
  QTimer startTimer_;
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<update::UpdateSink> queuedSink_;
  // Last: destroyed first, so the worker has ended before the sinks it reports to go.
  common::JobWorker worker_;
};

}  // namespace refresher
