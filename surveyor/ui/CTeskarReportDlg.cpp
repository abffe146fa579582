/*
 * The support request window's behaviour. The constructor fills the question-kind list from three
 * language-module texts, colours and presets the consent buttons, and connects browse and submit.
 * Submit reads the controls into a SupportRequest and stops at the first failed CheckRequest or at
 * refused consent. Otherwise it hands the request to the session's worker and tells the base class
 * through JobStarted whether the job began. Browse writes the chooser's answer into the attachment
 * field.
 */
#include "surveyor/ui/CTeskarReportDlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "common/message_box.h"
#include "common/resources/resource_module.h"
#include "common/resources/shared_ids.h"
#include "common/skin/colorref.h"
#include "common/skin/machine_file_dialog.h"
#include "surveyor/surveyor_ids.h"

namespace surveyor {
namespace {

// Both the list and ReadControls use this order, and QuestionKindCode maps 5273, 5274 and 5275 by
// it, so reordering it changes the codes sent.
constexpr int kKindTexts[] = {IDS_KIND_PRODUCT_USE, IDS_KIND_ERROR_REPORT, IDS_KIND_OTHER};

std::optional<std::string> ChooseWithMachineDialog(QWidget* parent) {
  const std::vector<std::string> chosen =
      common::MachineFileDialog::Choose(common::MachineFileDialog::Choice::OneFile, parent);
  // A cancelled dialog returns no paths. Only the first path is used.
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

}  // namespace

CTeskarReportDlg::CTeskarReportDlg(std::unique_ptr<SupportUploadSession> session, QWidget* parent)
    : CSupportFormDlg(IDD_SUPPORT_REQUEST,
                      {.progressLabelId = IDC_PROGRESS,
                       .idleButtonIds = {IDC_SUBMIT, IDC_BROWSE},
                       .confirmButtonId = IDC_CONFIRM,
                       .outcomeCaptionId = IDS_OUTCOME_CAPTION,
                       .acceptedTextId = IDS_ACCEPTED},
                      parent),
      chooseFile_(ChooseWithMachineDialog),
      session_(std::move(session)) {
  // Each control is looked up and used only when the template has it, so a missing control skips
  // its step rather than failing.
  if (auto* kinds = Control<QComboBox>(IDC_QUESTION_KIND)) {
    for (const int textId : kKindTexts) kinds->addItem(common::ResourceQText(textId));
    kinds->setCurrentIndex(0);
  }
  // The skin's colour number is converted first. name() gives the "#rrggbb" form that the style
  // sheet needs.
  const QString consentColors =
      QStringLiteral("background-color: %1;").arg(common::ColorFromColorRef(kConsentBackground).name());
  for (const int id : {IDC_CONSENT_AGREE, IDC_CONSENT_REFUSE}) {
    if (auto* button = Control<QRadioButton>(id)) button->setStyleSheet(consentColors);
  }
  // Agreement is preset, so a user who touches nothing passes the consent step in Submit.
  if (auto* agree = Control<QRadioButton>(IDC_CONSENT_AGREE)) agree->setChecked(true);
  if (auto* browse = Control<QAbstractButton>(IDC_BROWSE))
    connect(browse, &QAbstractButton::clicked, this, &CTeskarReportDlg::Browse);
  if (auto* submit = Control<QAbstractButton>(IDC_SUBMIT))
    connect(submit, &QAbstractButton::clicked, this, &CTeskarReportDlg::Submit);
}

CTeskarReportDlg::~CTeskarReportDlg() = default;

SupportRequest CTeskarReportDlg::ReadControls() const {
  SupportRequest request;
  request.name = LineText(IDC_NAME);
  request.email = LineText(IDC_EMAIL);
  if (const auto* kinds = Control<QComboBox>(IDC_QUESTION_KIND)) {
    std::vector<std::string> kindTexts;
    // The texts are read again as std::string to compare with the list's current text. This only
    // matches while the same language module is loaded as when the list was filled.
    for (const int textId : kKindTexts) kindTexts.push_back(common::ResourceText(textId));
    request.questionKind = QuestionKindCode(kinds->currentText().toStdString(), kindTexts);
  }
  request.subject = LineText(IDC_SUBJECT);
  request.content = MultiLineText(IDC_CONTENT);
  request.attachment = LineText(IDC_ATTACHMENT);
  const auto* refuse = Control<QRadioButton>(IDC_CONSENT_REFUSE);
  // A template without the refuse button counts as agreed.
  request.consentIndex = refuse && refuse->isChecked() ? kConsentRefused : kConsentAgreed;
  return request;
}

void CTeskarReportDlg::Browse() {
  // A cancel gives nullopt, which empties the field rather than keeping the earlier path.
  const std::optional<std::string> chosen = chooseFile_(this);
  if (auto* attachment = Control<QLineEdit>(IDC_ATTACHMENT))
    attachment->setText(QString::fromStdString(chosen.value_or("")));
}

void CTeskarReportDlg::Submit() {
  // While a job runs, a second click does nothing.
  if (IsBusy()) return;
  const SupportRequest request = ReadControls();
  // Only the first failure is shown, under caption 5198. Consent is asked only after every entry
  // check passes.
  if (const auto failure = CheckRequest(request)) return ShowCheckFailure(*failure, IDS_CHECK_CAPTION);
  if (request.consentIndex == kConsentRefused) {
    common::MessageBoxes().Show(kConsentRequiredText, common::ResourceText(common::IDS_MESSAGE_CAPTION),
                                common::MB_OK | common::MB_ICONWARNING);
    return;
  }
  // Start returns false while an earlier run still runs. JobStarted receives that answer.
  JobStarted(session_->Start(request, JobSink()));
}

}  // namespace surveyor
