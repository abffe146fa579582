#pragma once
// The support mail without its window: the checks of the four texts, the form's fields, and the
// sending that runs on a worker.
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/http/form_body.h"
#include "common/jobs/job.h"
#include "common/support_forms/form_checks.h"
#include "common/support_forms/form_post.h"

namespace courier {

struct SupportMail {
  std::string from;
  std::string to;
  std::string subject;
  std::string content;
};

// The first check the mail fails, in the order sender's address, recipient's address, subject
// (more than four characters), message (more than nine); nullopt when it passes them all.
std::optional<common::FormCheckFailure> CheckMail(const SupportMail& mail);

// The form's text fields in order: FROM, TO, SUBJECT, CONTENT.
std::vector<common::FormField> MailFields(const SupportMail& mail);

// Posts the mail's form (phase 5186) on the caller's thread; the outcome is also the sink's last report.
common::FormPostOutcome RunSupportMail(const SupportMail& mail, const common::FormPostSettings& settings,
                                       std::stop_token stop, common::FormJobSink& sink);

// One sending at a time on a worker of its own.
class SupportMailSession {
 public:
  explicit SupportMailSession(common::FormPostSettings settings) : settings_(std::move(settings)) {}

  const common::FormPostSettings& Settings() const { return settings_; }
  // Starts RunSupportMail on the worker; false while one still runs. sink must outlive the job.
  bool Start(const SupportMail& mail, common::FormJobSink& sink);
  void RequestStop() { worker_.RequestStop(); }
  bool Running() const { return worker_.Running(); }

 private:
  common::FormPostSettings settings_;
  common::JobWorker worker_;  // last: stopped and joined before the settings go
};

}  // namespace courier
