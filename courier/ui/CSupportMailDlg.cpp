/*
 * Binds the Send button to Send, which refuses while a job runs, checks the mail in the controls,
 * and hands the session's start result to JobStarted.
 */
#include "courier/ui/CSupportMailDlg.h"

#include <QAbstractButton>

#include "courier/courier_ids.h"

namespace courier {

CSupportMailDlg::CSupportMailDlg(std::unique_ptr<SupportMailSession> session, QWidget* parent)
    : CSupportFormDlg(IDD_SUPPORT_MAIL,
                      {.progressLabelId = IDC_PROGRESS,
                       .idleButtonIds = {IDC_SEND},
                       .confirmButtonId = IDC_CONFIRM,
                       .outcomeCaptionId = IDS_OUTCOME_CAPTION,
                       .acceptedTextId = IDS_SENT},
                      parent),
      session_(std::move(session)) {
  // Without such a button in the template, nothing is connected.
  if (auto* send = Control<QAbstractButton>(IDC_SEND))
    connect(send, &QAbstractButton::clicked, this, &CSupportMailDlg::Send);
}

CSupportMailDlg::~CSupportMailDlg() = default;

SupportMail CSupportMailDlg::ReadControls() const {
  return {LineText(IDC_FROM), LineText(IDC_TO), LineText(IDC_SUBJECT), MultiLineText(IDC_CONTENT)};
}

void CSupportMailDlg::Send() {
  // A second click during a sending returns here without reading the controls.
  if (IsBusy()) return;
  const SupportMail mail = ReadControls();
  if (const auto failure = CheckMail(mail)) return ShowCheckFailure(*failure, IDS_CHECK_CAPTION);
  // Start answers false while an earlier sending still runs.
  JobStarted(session_->Start(mail, JobSink()));
}

}  // namespace courier
