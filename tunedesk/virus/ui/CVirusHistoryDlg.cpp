/*
 * Drives the quarantine history window. A session made by a factory does the load and the restore,
 * and reports their ends through a queued sink that wraps WindowSink and so reaches JobEnded.
 * Construction posts a start message, so the load begins from customEvent once the event loop
 * delivers it. JobEnded records whether the database is open, fills or updates the model, and
 * emits a signal. The select-all toggle flips the checks and its face, and Restore hands the
 * model's entries to the session.
 */
#include "tunedesk/virus/ui/CVirusHistoryDlg.h"

#include <QAbstractButton>
#include <QTreeView>
#include <algorithm>

#include "common/jobs_ui/queued_progress_sink.h"
#include "common/messaging/window_message_event.h"
#include "common/skin/CBackGrdButton.h"
#include "tunedesk/virus/ui/quarantine_history_model.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

// The session is given the queued sink, which wraps this one, so end reports reach the window only
// by way of it.
class CVirusHistoryDlg::WindowSink final : public HistorySink {
 public:
  explicit WindowSink(CVirusHistoryDlg& window) : window_(window) {}
  void Finished(const HistoryOutcome& outcome) override { window_.JobEnded(outcome); }

 private:
  CVirusHistoryDlg& window_;
};

CVirusHistoryDlg::CVirusHistoryDlg(std::string installDir, QWidget* parent)
    : CVirusHistoryDlg(
          [installDir = std::move(installDir)](HistorySink& sink) -> std::unique_ptr<HistorySession> {
            return std::make_unique<QuarantineHistorySession>(installDir, sink);
          },
          parent) {}

// Members are built in declaration order, so both sinks exist before makeSession receives the
// queued one.
CVirusHistoryDlg::CVirusHistoryDlg(const HistorySessionFactory& makeSession, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent),
      history_(new QuarantineHistoryModel(this)),
      sink_(std::make_unique<WindowSink>(*this)),
      queuedSink_(std::make_unique<QueuedSink>(this, *sink_)),
      session_(makeSession(*queuedSink_)) {
  if (auto* list = Control<QTreeView>(IDC_HISTORY_LIST))
    common::SetUpListView(*list, *history_, QuarantineHistoryModel::kColumns);
  ConnectButtons();
  // The load starts only when the event loop delivers this message to customEvent, not during
  // construction.
  common::PostWindowMessage(this, WM_VIRUS_START);
}

// The session goes first: a restore still at work stops before its next file and is waited for,
// then the database is written back.
CVirusHistoryDlg::~CVirusHistoryDlg() { session_.reset(); }

void CVirusHistoryDlg::ConnectButtons() {
  // Beside the frame's close and cancel, button 1007 closes too.
  if (auto* close = Control<QAbstractButton>(IDC_CLOSE_BUTTON))
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  if (auto* toggle = Control<QAbstractButton>(IDC_SELECT_ALL))
    connect(toggle, &QAbstractButton::clicked, this, &CVirusHistoryDlg::ToggleAll);
  if (auto* restore = Control<QAbstractButton>(IDC_RESTORE))
    connect(restore, &QAbstractButton::clicked, this, &CVirusHistoryDlg::Restore);
}

void CVirusHistoryDlg::customEvent(QEvent* event) {
  if (common::WindowMessageEvent::MessageOf(event) == WM_VIRUS_START)
    session_->Load();
  else
    CSkinnedDialog::customEvent(event);
}

void CVirusHistoryDlg::JobEnded(const HistoryOutcome& outcome) {
  // loaded_ is taken from every outcome, a restore's too, so Restore acts only while the latest
  // report says the database is open.
  loaded_ = outcome.loaded;
  if (outcome.job == HistoryOutcome::Job::Restore) {
    history_->SetRestored(outcome.entries, outcome.notRestored);
    emit restoreFinished();
    return;
  }
  // The list's columns share its width as the rows come (common::SetUpListView).
  history_->SetEntries(outcome.entries);
  emit loadFinished();
}

void CVirusHistoryDlg::ToggleAll() {
  history_->SetAllChecked(checkAllNext_);
  if (auto* toggle = Control<common::CBackGrdButton>(IDC_SELECT_ALL)) {
    // The face shows what the next press will do: after a press that checks every row,
    // checkAllNext_ is true here, so the face set is clear-all.
    toggle->SetBitmapId(checkAllNext_ ? kClearAllFaceId : kCheckAllFaceId);
    toggle->ApplyTemplateFace(Module());
  }
  checkAllNext_ = !checkAllNext_;
}

void CVirusHistoryDlg::Restore() {
  // Without an open database, or while a job runs, the command does nothing.
  if (loaded_) session_->Restore(history_->Entries());
}

}  // namespace virus
