/*
 * Drives the support request window. The constructor fills the kind list, colours and checks the
 * consent buttons, and wires Browse, Submit and Confirm to their buttons. Submit reads and checks
 * the controls, then starts the session with the queued sink, which hands the job's phases,
 * counters and end to the private WindowSink on the window thread. Closing while busy only asks
 * the session to stop and records in closeWhenEnded_ how the window should end. Ended then
 * re-enables the buttons, tells the outcome and closes the dialog with that result.
 */
#include "surveyor/CTeskarReportDlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "common/skin/colorref.h"
#include "common/support_forms/support_form_ids.h"
#include "platform/paths.h"
#include "surveyor/surveyor_ids.h"

namespace surveyor {
namespace {

// The combo box is filled from these texts in this order, and ReadControls hands the same texts to
// QuestionKindCode to turn the shown text back into a code.
constexpr int kKindTexts[] = {IDS_KIND_PRODUCT_USE, IDS_KIND_ERROR_REPORT, IDS_KIND_OTHER};

// The default FileChooser: an empty path from the dialog means it was cancelled and gives nullopt.
std::optional<QString> ChooseWithSystemDialog(QWidget* parent) {
  const QString path = QFileDialog::getOpenFileName(parent);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

// The line breaks of a multi-line edit as the form sends them.
std::string WithCrLf(const QString& text) {
  QString crlf = text;
  // Turning CR LF into LF first keeps existing pairs from becoming CR CR LF; e.g. "a\r\nb\nc"
  // becomes "a\nb\nc", then "a\r\nb\r\nc".
  crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return crlf.toStdString();
}

}  // namespace

// The job's reports, delivered on the window thread by the queued adapter.
class CTeskarReportDlg::WindowSink final : public common::FormJobSink {
 public:
  explicit WindowSink(CTeskarReportDlg& window) : window_(window) {}

  // The phase's text is kept so CountersChanged can append the counts to it.
  void Phase(int textId, const std::string&) override {
    if (window_.closeWhenEnded_) return;  // the window says it is stopping
    window_.phaseText_ = common::ResourceQText(textId);
    window_.ShowProgress(window_.phaseText_);
  }
  void CountersChanged(const common::JobCounters& counters) override {
    if (window_.closeWhenEnded_) return;
    // E.g. phase text P with 3 of 10 done shows "P (3/10)".
    window_.ShowProgress(QStringLiteral("%1 (%2/%3)").arg(window_.phaseText_).arg(counters.done).arg(counters.total));
  }
  // Not silenced by a pending close: Ended must run for the window to close at all.
  void Finished(const common::FormPostOutcome& outcome) override { window_.Ended(outcome); }

 private:
  CTeskarReportDlg& window_;
};

// sink_ is built before queued_ because queued_ is given *sink_; this relies on their declaration
// order in the header.
CTeskarReportDlg::CTeskarReportDlg(std::unique_ptr<SupportUploadSession> session, QWidget* parent)
    : CSkinnedDialog(IDD_SUPPORT_REQUEST, Frame::FreeStanding, parent),
      chooseFile_(ChooseWithSystemDialog),
      sink_(std::make_unique<WindowSink>(*this)),
      queued_(std::make_unique<common::QueuedProgressSink<std::string, common::FormPostOutcome>>(this, *sink_)),
      session_(std::move(session)) {
  if (auto* kinds = Control<QComboBox>(IDC_QUESTION_KIND)) {
    for (const int textId : kKindTexts) kinds->addItem(common::ResourceQText(textId));
    kinds->setCurrentIndex(0);
  }
  const QString consentColors =
      QStringLiteral("background-color: %1;").arg(common::ColorFromColorRef(kConsentBackground).name());
  for (const int id : {IDC_CONSENT_AGREE, IDC_CONSENT_REFUSE}) {
    if (auto* button = Control<QRadioButton>(id)) button->setStyleSheet(consentColors);
  }
  if (auto* agree = Control<QRadioButton>(IDC_CONSENT_AGREE)) agree->setChecked(true);
  if (auto* browse = Control<QAbstractButton>(IDC_BROWSE)) connect(browse, &QAbstractButton::clicked, this, &CTeskarReportDlg::Browse);
  if (auto* submit = Control<QAbstractButton>(IDC_SUBMIT)) connect(submit, &QAbstractButton::clicked, this, &CTeskarReportDlg::Submit);
  if (auto* confirm = Control<QAbstractButton>(IDC_CONFIRM))
    connect(confirm, &QAbstractButton::clicked, this, &CTeskarReportDlg::Confirm);
  ShowProgress({});
}

CTeskarReportDlg::~CTeskarReportDlg() = default;

// A missing line edit reads as an empty string; a missing kind list or content edit leaves those
// fields at their defaults.
SupportRequest CTeskarReportDlg::ReadControls() const {
  const auto text = [this](int id) {
    const auto* edit = Control<QLineEdit>(id);
    return edit ? edit->text().toStdString() : std::string();
  };
  SupportRequest request;
  request.name = text(IDC_NAME);
  request.email = text(IDC_EMAIL);
  if (const auto* kinds = Control<QComboBox>(IDC_QUESTION_KIND)) {
    std::vector<std::string> kindTexts;
    for (const int textId : kKindTexts) kindTexts.push_back(common::ResourceText(textId));
    request.questionKind = QuestionKindCode(kinds->currentText().toStdString(), kindTexts);
  }
  request.subject = text(IDC_SUBJECT);
  if (const auto* content = Control<QPlainTextEdit>(IDC_CONTENT)) request.content = WithCrLf(content->toPlainText());
  request.attachment = text(IDC_ATTACHMENT);
  const auto* refuse = Control<QRadioButton>(IDC_CONSENT_REFUSE);
  // Only a present and checked refuse button counts as refusal.
  request.consentIndex = refuse && refuse->isChecked() ? kConsentRefused : kConsentAgreed;
  return request;
}

void CTeskarReportDlg::Browse() {
  const std::optional<QString> chosen = chooseFile_(this);
  if (auto* attachment = Control<QLineEdit>(IDC_ATTACHMENT))
    attachment->setText(chosen ? QString::fromStdString(platform::toWindowsPath(chosen->toStdString())) : QString());
}

void CTeskarReportDlg::Submit() {
  // A second click while a job runs does nothing.
  if (IsBusy()) return;
  const SupportRequest request = ReadControls();
  // CheckRequest names the message to show and the control to focus for the failing entry.
  if (const auto failure = CheckRequest(request)) {
    common::MessageBoxes().ShowResource(failure->textId, IDS_CHECK_CAPTION, common::MB_OK | common::MB_ICONINFORMATION);
    if (auto* control = Control<QWidget>(failure->controlId)) control->setFocus();
    return;
  }
  if (request.consentIndex == kConsentRefused) {
    common::MessageBoxes().Show(kConsentRequiredText, common::ResourceText(common::IDS_MESSAGE_CAPTION),
                                common::MB_OK | common::MB_ICONWARNING);
    return;
  }
  // When the session does not start, the window stays idle and its buttons stay enabled.
  if (!session_->Start(request, *queued_)) return;
  busy_ = true;
  for (const int id : {IDC_SUBMIT, IDC_BROWSE}) {
    if (auto* button = Control<QWidget>(id)) button->setEnabled(false);
  }
}

void CTeskarReportDlg::Confirm() {
  // While sending, OK stops the job and the window closes as accepted once it has ended.
  if (IsBusy()) return StopAndClose(true);
  accept();
}

void CTeskarReportDlg::reject() {
  // While sending, Cancel stops the job and the window closes as rejected once it has ended.
  if (IsBusy()) return StopAndClose(false);
  CSkinnedDialog::reject();
}

void CTeskarReportDlg::StopAndClose(bool confirmed) {
  // While this is set, the sink drops phase and counter updates, so the stopping text stays shown
  // until Ended.
  closeWhenEnded_ = confirmed;
  session_->RequestStop();
  ShowProgress(common::ResourceQText(common::IDS_FORM_STOPPING));
}

void CTeskarReportDlg::ShowProgress(const QString& text) {
  if (auto* label = Control<QLabel>(IDC_PROGRESS)) label->setText(text);
}

void CTeskarReportDlg::Ended(const common::FormPostOutcome& outcome) {
  busy_ = false;
  for (const int id : {IDC_SUBMIT, IDC_BROWSE}) {
    if (auto* button = Control<QWidget>(id)) button->setEnabled(true);
  }
  ShowProgress({});
  // A form that went through is told even when the window was closed meanwhile; a stopped one is not.
  if (outcome.accepted || !closeWhenEnded_) {
    common::MessageBoxes().ShowResource(outcome.accepted ? IDS_ACCEPTED : common::IDS_FORM_NOT_SENT, IDS_OUTCOME_CAPTION,
                                        common::MB_OK | common::MB_ICONINFORMATION);
  }
  // Without a close request the window still closes, as accepted; resetting clears the request
  // before the dialog ends.
  const bool confirmed = closeWhenEnded_.value_or(true);
  closeWhenEnded_.reset();
  done(confirmed ? QDialog::Accepted : QDialog::Rejected);
  // Emitted after done, so listeners see the dialog already finished.
  emit submissionEnded(outcome.accepted);
}

}  // namespace surveyor
