/*
 * Checks a support mail, lays it out as form fields and posts it. SupportMailSession runs that
 * posting on its worker with the mail copied into the job.
 */
#include "courier/support_mail.h"

#include "common/support_forms/support_form_ids.h"
#include "courier/courier_ids.h"

namespace courier {
namespace {

constexpr size_t kShortestSubject = 5, kShortestContent = 10;

}  // namespace

std::optional<common::FormCheckFailure> CheckMail(const SupportMail& mail) {
  if (!common::IsPlausibleMailAddress(mail.from)) return common::FormCheckFailure{IDS_BAD_SENDER, IDC_FROM};
  if (!common::IsPlausibleMailAddress(mail.to)) return common::FormCheckFailure{IDS_BAD_RECIPIENT, IDC_TO};
  // A subject of four characters, as CharacterCount counts them, fails; five passes.
  if (common::CharacterCount(mail.subject) < kShortestSubject)
    return common::FormCheckFailure{IDS_SUBJECT_TOO_SHORT, IDC_SUBJECT};
  if (common::CharacterCount(mail.content) < kShortestContent)
    return common::FormCheckFailure{IDS_CONTENT_TOO_SHORT, IDC_CONTENT};
  return std::nullopt;
}

std::vector<common::FormField> MailFields(const SupportMail& mail) {
  return {{"FROM", mail.from, false},
          {"TO", mail.to, false},
          {"SUBJECT", mail.subject, false},
          {"CONTENT", mail.content, false}};
}

common::FormPostOutcome RunSupportMail(const SupportMail& mail, const common::FormPostSettings& settings,
                                       std::stop_token stop, common::FormJobSink& sink) {
  // The phase is reported before the post, so the sink shows sending until Finished brings the
  // outcome.
  sink.Phase(common::IDS_FORM_SENDING, "sending the support mail");
  const common::FormPostOutcome outcome = common::PostSupportForm(MailFields(mail), settings, stop);
  sink.Finished(outcome);
  return outcome;
}

bool SupportMailSession::Start(const SupportMail& mail, common::FormJobSink& sink) {
  // The mail is captured by value, so later edits in the window do not reach the job; settings_ is
  // read through this.
  return worker_.Start([this, mail, &sink](std::stop_token stop) { RunSupportMail(mail, settings_, stop, sink); });
}

}  // namespace courier
