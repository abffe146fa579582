#pragma once
// The support request without its window: the checks of what the user wrote, the form's fields,
// and the submission that runs on a worker (the system report collected into
// InstallDir\temp\sysinfo.dat, the form posted with it, the report deleted).
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/http/form_body.h"
#include "common/jobs/job.h"
#include "common/support_forms/form_checks.h"
#include "common/support_forms/form_post.h"

namespace surveyor {

// What the user wrote, as the window's controls hold it.
struct SupportRequest {
  std::string name;
  std::string email;
  int questionKind = 0;  // the form's code of the kind of question (QuestionKindCode)
  std::string subject;
  std::string content;
  std::string attachment;  // a Windows path, or empty
  int consentIndex = 0;    // kConsentAgreed or kConsentRefused
};

// The code of a kind of question by its text: the texts 5273, 5274 and 5275 (kindTexts, in that
// order) give 2, 1 and 3; any other text 0.
int QuestionKindCode(const std::string& selected, const std::vector<std::string>& kindTexts);

// The first check the request fails, in the order name (more than one character), e-mail address,
// subject (more than four), message (more than nine); nullopt when it passes them all. Consent is
// not a check of this kind: the window asks for it separately.
std::optional<common::FormCheckFailure> CheckRequest(const SupportRequest& request);

// The form's fields in order: OSTYPE, AGREE, NAME, EMAIL, QATYPE, SUBJECT, CONTENT, then the files
// ATTACH (the attachment's path, empty when none) and INFO (the report file's path).
std::vector<common::FormField> RequestFields(const SupportRequest& request, int windowsVersionCode,
                                             const std::string& reportPath);

struct UploadSettings {
  common::FormPostSettings form;  // text 5301's URL and text 5099's answer
  std::string installDir;         // the report file is written below it
  std::string toolbarLabel;       // text 5206, for the report
};

// The whole submission, on the caller's thread: the Windows version code; with consent the system
// report (reported as phase 5185 and sections done of eight) written to the report file; the form
// posted (phase 5186); the report file deleted. Two submissions on one machine take turns, so
// neither sends or deletes the other's report. The outcome is also the sink's last report.
common::FormPostOutcome RunSupportUpload(const SupportRequest& request, const UploadSettings& settings,
                                         std::stop_token stop, common::FormJobSink& sink);

// One submission at a time on a worker of its own.
class SupportUploadSession {
 public:
  explicit SupportUploadSession(UploadSettings settings) : settings_(std::move(settings)) {}

  const UploadSettings& Settings() const { return settings_; }
  // Starts RunSupportUpload on the worker; false while one still runs. sink must outlive the job.
  bool Start(const SupportRequest& request, common::FormJobSink& sink);
  void RequestStop() { worker_.RequestStop(); }
  bool Running() const { return worker_.Running(); }

 private:
  UploadSettings settings_;
  common::JobWorker worker_;  // last: stopped and joined before the settings go
};

}  // namespace surveyor
