/*
 * Runs one update session behind the window and shows its reports. The constructor wraps a
 * WindowSink, which forwards each report to ShowProgress, ShowFile or RunFinished, in a queued
 * sink so that reports made on the worker thread arrive on the window thread. It also sets up the
 * bars and labels and arms a one-shot timer that calls StartRun. state_ moves from Waiting to
 * Running to Closing, and every close path checks it: the window can be closed while Waiting, not
 * while Running, and only with Accepted once Closing.
 */
#include "refresher/ui/CRuvexLiveUpdateDlg.h"

#include <QCloseEvent>
#include <QLabel>

#include "common/jobs_ui/queued_progress_sink.h"
#include "common/message_box.h"
#include "common/skin/CGradientProgressCtrl.h"
#include "refresher/update/update.h"

namespace refresher {

using namespace update;

// The window's side of the run's reports, called on the window thread.
class CRuvexLiveUpdateDlg::WindowSink final : public UpdateSink {
 public:
  explicit WindowSink(CRuvexLiveUpdateDlg& window) : window_(window) {}
  void CountersChanged(const UpdateProgress& progress) override { window_.ShowProgress(progress); }
  void RowAdded(size_t, const UpdateFileRow& row) override { window_.ShowFile(row); }
  void Finished(const UpdateSummary& summary) override { window_.RunFinished(summary); }

 private:
  CRuvexLiveUpdateDlg& window_;
};

CRuvexLiveUpdateDlg::CRuvexLiveUpdateDlg(UpdateSession& session, QWidget* parent)
    : CSkinnedDialog(IDD_LIVE_UPDATE, Frame::FreeStanding, parent),
      session_(session),
      sink_(std::make_unique<WindowSink>(*this)),
      queuedSink_(
          std::make_unique<common::QueuedProgressSink<UpdateFileRow, UpdateSummary, UpdateProgress>>(this, *sink_)) {
  // Both bars take whole percentages, from 0 to 100.
  for (const int barId : {IDC_OVERALL_PROGRESS, IDC_FILE_PROGRESS}) {
    if (auto* bar = Control<common::CGradientProgressCtrl>(barId)) {
      bar->SetRange(0, 100);
      bar->SetPos(0);
      bar->ShowPercent(true);
      bar->SetStartColor(kBarStartColor);
      bar->SetEndColor(kBarEndColor);
      bar->SetTextColor(kTextColor);
    }
  }
  for (const int labelId : {IDC_FILE_NAME, IDC_FILE_SIZE}) common::SetStaticColors(Control(labelId), kTextColor);

  startTimer_.setSingleShot(true);
  startTimer_.setInterval(kStartDelayMs);
  connect(&startTimer_, &QTimer::timeout, this, &CRuvexLiveUpdateDlg::StartRun);
  startTimer_.start();
}

CRuvexLiveUpdateDlg::~CRuvexLiveUpdateDlg() = default;

void CRuvexLiveUpdateDlg::StartRun() {
  // The timer is single-shot, but a close before it fires sets Closing, and then no run starts.
  if (state_ != State::Waiting) return;
  state_ = State::Running;
  update::UpdateSink& sink = *queuedSink_;
  update::UpdateSession& session = session_;
  // The lambda captures the session and the queued sink, not the window. The session outlives the
  // window, and worker_ is destroyed before queuedSink_, so the run never reports to a destroyed
  // sink.
  worker_.Start([&session, &sink](std::stop_token stop) { session.Run(stop, sink); });
}

void CRuvexLiveUpdateDlg::CloseCommand() {
  switch (state_) {
    case State::Waiting:
      // Before the run starts, closing ends the program without any update.
      startTimer_.stop();
      state_ = State::Closing;
      done(QDialog::Rejected);
      break;
    // The run cannot be cut short from the window. Escape and the system close come here through
    // reject() and are also ignored.
    case State::Running: break;
    case State::Closing: done(QDialog::Accepted); break;
  }
}

void CRuvexLiveUpdateDlg::reject() { CloseCommand(); }

void CRuvexLiveUpdateDlg::closeEvent(QCloseEvent* event) {
  // Declining the event keeps the window open while the worker still reports to it.
  if (state_ == State::Running) {
    event->ignore();
    return;
  }
  // Not through the dialog's own handling, which would come back here through reject().
  startTimer_.stop();
  state_ = State::Closing;
  event->accept();
}

void CRuvexLiveUpdateDlg::ShowProgress(const UpdateProgress& progress) {
  if (auto* overall = Control<common::CGradientProgressCtrl>(IDC_OVERALL_PROGRESS)) overall->SetPos(progress.overall);
  if (auto* file = Control<common::CGradientProgressCtrl>(IDC_FILE_PROGRESS)) file->SetPos(progress.file);
}

void CRuvexLiveUpdateDlg::ShowFile(const UpdateFileRow& row) {
  if (auto* name = Control<QLabel>(IDC_FILE_NAME)) name->setText(QString::fromStdString(row.fname));
  if (auto* size = Control<QLabel>(IDC_FILE_SIZE)) size->setText(QString::number(row.fsize));
}

void CRuvexLiveUpdateDlg::RunFinished(const UpdateSummary& summary) {
  summary_ = summary;
  // Closing is set before the modal message box, so a close request made while the box is open
  // closes the window instead of being ignored.
  state_ = State::Closing;
  // A text id of 0 means the run has no message to show.
  if (summary.messageTextId != 0)
    common::MessageBoxes().ShowResource(summary.messageTextId, common::IDS_MESSAGE_CAPTION,
                                        common::MB_OK | common::MB_ICONERROR);
  emit runFinished();
  // The close request, and a timer that closes the window should it still be open.
  QMetaObject::invokeMethod(
      this, [this] { done(QDialog::Accepted); }, Qt::QueuedConnection);
  // This is a fallback if the queued done() has not closed the window after kCloseDelayMs. It does
  // nothing once the window is hidden.
  QTimer::singleShot(kCloseDelayMs, this, [this] {
    if (isVisible()) done(QDialog::Accepted);
  });
}

}  // namespace refresher
