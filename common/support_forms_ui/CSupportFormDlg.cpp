/*
 * Runs the window side of a support form: the job's reports reach WindowSink on the window thread
 * through a queued sink, update a progress label, and end in Ended, which tells the outcome and
 * closes the dialog. JobStarted sets busy_ and Ended clears it; while it is set, the confirming
 * button and reject do not close at once but record in closeWhenEnded_ how to close and ask the
 * job to stop.
 */
#include "common/support_forms_ui/CSupportFormDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/support_forms/support_form_ids.h"

namespace common {

// The job's reports, delivered on the window thread by the queued adapter.
class CSupportFormDlg::WindowSink final : public FormJobSink {
 public:
  explicit WindowSink(CSupportFormDlg& window) : window_(window) {}

  void Phase(int textId, const std::string&) override {
    // Tests whether closeWhenEnded_ holds a value, so after either kind of stopping close later
    // phases no longer overwrite the stopping text.
    if (window_.closeWhenEnded_) return;  // the window says it is stopping
    window_.phaseText_ = ResourceQText(textId);
    window_.ShowProgress(window_.phaseText_);
  }
  void CountersChanged(const JobCounters& counters) override {
    if (window_.closeWhenEnded_) return;
    // Shows the last phase text followed by the counters, such as " (3/10)" when 3 of 10 steps are
    // done.
    window_.ShowProgress(QStringLiteral("%1 (%2/%3)").arg(window_.phaseText_).arg(counters.done).arg(counters.total));
  }
  void Finished(const FormPostOutcome& outcome) override { window_.Ended(outcome); }

 private:
  CSupportFormDlg& window_;
};

// sink_ is declared before queued_, so it is built first and queued_ can hold a reference to it;
// destruction runs the other way.
CSupportFormDlg::CSupportFormDlg(int templateId, Layout layout, QWidget* parent)
    : CSkinnedDialog(templateId, Frame::FreeStanding, parent),
      layout_(std::move(layout)),
      sink_(std::make_unique<WindowSink>(*this)),
      queued_(std::make_unique<QueuedProgressSink<std::string, FormPostOutcome>>(this, *sink_)) {
  if (auto* confirm = Control<QAbstractButton>(layout_.confirmButtonId))
    connect(confirm, &QAbstractButton::clicked, this, &CSupportFormDlg::Confirm);
  ShowProgress({});
}

CSupportFormDlg::~CSupportFormDlg() = default;

FormJobSink& CSupportFormDlg::JobSink() { return *queued_; }

void CSupportFormDlg::JobStarted(bool started) {
  if (!started) return;
  busy_ = true;
  SetIdleButtonsEnabled(false);
}

std::string CSupportFormDlg::LineText(int controlId) const {
  const auto* edit = Control<QLineEdit>(controlId);
  return edit ? edit->text().toStdString() : std::string();
}

std::string CSupportFormDlg::MultiLineText(int controlId) const {
  const auto* edit = Control<QPlainTextEdit>(controlId);
  if (!edit) return {};
  QString text = edit->toPlainText();
  // Line ends are first brought to LF so existing CR LF pairs do not become CR CR LF: "a\r\nb\nc"
  // ends as "a\r\nb\r\nc".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return text.toStdString();
}

void CSupportFormDlg::ShowCheckFailure(const FormCheckFailure& failure, int captionId) {
  MessageBoxes().ShowResource(failure.textId, captionId, MB_OK | MB_ICONINFORMATION);
  if (auto* control = Control<QWidget>(failure.controlId)) control->setFocus();
}

void CSupportFormDlg::Confirm() {
  if (busy_) return StopAndClose(true);
  accept();
}

void CSupportFormDlg::reject() {
  if (busy_) return StopAndClose(false);
  CSkinnedDialog::reject();
}

void CSupportFormDlg::StopAndClose(bool confirmed) {
  closeWhenEnded_ = confirmed;
  RequestJobStop();
  ShowProgress(ResourceQText(IDS_FORM_STOPPING));
}

void CSupportFormDlg::ShowProgress(const QString& text) {
  if (auto* label = Control<QLabel>(layout_.progressLabelId)) label->setText(text);
}

void CSupportFormDlg::SetIdleButtonsEnabled(bool enabled) {
  for (const int id : layout_.idleButtonIds) {
    if (auto* button = Control<QWidget>(id)) button->setEnabled(enabled);
  }
}

void CSupportFormDlg::Ended(const FormPostOutcome& outcome) {
  busy_ = false;
  SetIdleButtonsEnabled(true);
  ShowProgress({});
  // A form that went through is told even when the window was closed meanwhile; a stopped one is not.
  if (outcome.accepted || !closeWhenEnded_) {
    MessageBoxes().ShowResource(outcome.accepted ? layout_.acceptedTextId : IDS_FORM_NOT_SENT, layout_.outcomeCaptionId,
                                MB_OK | MB_ICONINFORMATION);
  }
  // A job that ended by itself leaves closeWhenEnded_ empty, so the window closes as accepted;
  // otherwise it closes as the stopping click asked.
  const bool confirmed = closeWhenEnded_.value_or(true);
  closeWhenEnded_.reset();
  done(confirmed ? QDialog::Accepted : QDialog::Rejected);
  emit submissionEnded(outcome.accepted);
}

}  // namespace common
