/*
 * Checks a support request, collects the machine's system report when the user agreed, and posts
 * the request with the report's path as a form field. RunSupportUpload first takes a machine-wide
 * turn through a named mutex, so that submissions on one machine do not use the report file at the
 * same time. It then collects and writes the report, posts the form, and deletes the report file
 * after posting or after a late stop. Every return goes through Finish, so the sink hears Finished
 * once per run.
 */
#include "surveyor/support_request.h"

#include <iterator>

#include "common/support_forms/support_form_ids.h"
#include "common/system/windows_version.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "surveyor/report/system_report.h"
#include "surveyor/surveyor_ids.h"

namespace surveyor {
namespace {

constexpr size_t kShortestName = 2, kShortestSubject = 5, kShortestContent = 10;
// The kinds' codes, in the order of the texts 5273, 5274, 5275.
constexpr int kKindCodes[] = {2, 1, 3};
constexpr int kUnknownKind = 0;
// The submissions of one machine take turns with the report file.
constexpr const char* kReportMutexName = "TeskarunSupportRequestReport";
constexpr int kTurnPollMs = 200;

// The report's progress passed on as the submission's.
class ReportProgress final : public report::ReportSink {
 public:
  explicit ReportProgress(common::FormJobSink& sink) : sink_(sink) {}
  // Only counter changes are overridden here, so the submission's counters follow the sections
  // done out of eight.
  void CountersChanged(const common::JobCounters& counters) override { sink_.CountersChanged(counters); }

 private:
  common::FormJobSink& sink_;
};

// Holds the machine's report turn while it lives; false from Take when a stop came first. Without
// the shared runtime folder there is no other program to wait for.
class ReportTurn {
 public:
  bool Take(std::stop_token stop) {
    mutex_ = platform::NamedMutex::create(kReportMutexName, false);
    // Without a mutex the run goes ahead, unless a stop has already been asked for.
    if (!mutex_) return !stop.stop_requested();
    while (!stop.stop_requested()) {
      // Waiting in 200 ms slices lets a stop end the wait within about that time.
      switch (mutex_->wait(kTurnPollMs)) {
        case platform::NamedMutex::WaitResult::Acquired:
        // An abandoned mutex, left by a program that ended while holding it, is owned after this
        // wait all the same.
        case platform::NamedMutex::WaitResult::Abandoned: owned_ = true; return true;
        case platform::NamedMutex::WaitResult::Timeout: continue;
        case platform::NamedMutex::WaitResult::Failed: return true;
      }
    }
    return false;
  }
  ~ReportTurn() {
    if (owned_) mutex_->release();
  }

 private:
  std::optional<platform::NamedMutex> mutex_;
  bool owned_ = false;
};

common::FormPostOutcome Finish(common::FormJobSink& sink, common::FormPostOutcome outcome) {
  sink.Finished(outcome);
  return outcome;
}

}  // namespace

int QuestionKindCode(const std::string& selected, const std::vector<std::string>& kindTexts) {
  // Only as many texts as there are codes are compared. A selection matching the second text gives
  // 1; one matching none, or an empty kindTexts, gives kUnknownKind.
  for (size_t index = 0; index < kindTexts.size() && index < std::size(kKindCodes); ++index) {
    if (selected == kindTexts[index]) return kKindCodes[index];
  }
  return kUnknownKind;
}

std::optional<common::FormCheckFailure> CheckRequest(const SupportRequest& request) {
  // The checks run in form order, and the first failure is returned with its message and the
  // control it concerns.
  if (common::CharacterCount(request.name) < kShortestName)
    return common::FormCheckFailure{IDS_NAME_TOO_SHORT, IDC_NAME};
  if (!common::IsPlausibleMailAddress(request.email)) return common::FormCheckFailure{IDS_BAD_ADDRESS, IDC_EMAIL};
  if (common::CharacterCount(request.subject) < kShortestSubject)
    return common::FormCheckFailure{IDS_SUBJECT_TOO_SHORT, IDC_SUBJECT};
  if (common::CharacterCount(request.content) < kShortestContent)
    return common::FormCheckFailure{IDS_CONTENT_TOO_SHORT, IDC_CONTENT};
  return std::nullopt;
}

std::vector<common::FormField> RequestFields(const SupportRequest& request, int windowsVersionCode,
                                             const std::string& reportPath) {
  return {
      {"OSTYPE", std::to_string(windowsVersionCode), false},
      {"AGREE", std::to_string(request.consentIndex), false},
      {"NAME", request.name, false},
      {"EMAIL", request.email, false},
      {"QATYPE", std::to_string(request.questionKind), false},
      {"SUBJECT", request.subject, false},
      {"CONTENT", request.content, false},
      {"ATTACH", request.attachment, true},
      {"INFO", reportPath, true},
  };
}

common::FormPostOutcome RunSupportUpload(const SupportRequest& request, const UploadSettings& settings,
                                         std::stop_token stop, common::FormJobSink& sink) {
  const common::FormPostOutcome stopped{.stopped = true, .failure = "stopped"};
  const int versionCode = common::WindowsVersionCode();
  const std::string reportPath = report::ReportFilePath(settings.installDir);

  // The turn is held until the function returns, so the post is also made while it is held.
  ReportTurn turn;
  if (!turn.Take(stop)) return Finish(sink, stopped);
  if (request.consentIndex == kConsentAgreed) {
    sink.Phase(common::IDS_FORM_COLLECTING, "collecting the system report");
    ReportProgress progress(sink);
    report::ReportSettings reportSettings;
    reportSettings.toolbarLabel = settings.toolbarLabel;
    // Only the toolbar label is set; the version code stays nullopt, so the report uses the
    // machine's own.
    const std::optional<report::SystemReport> collected = report::CollectSystemReport(reportSettings, stop, progress);
    if (!collected) return Finish(sink, stopped);
    if (!report::WriteReportFile(reportPath, *collected)) {
      // Without this machine's report the form goes with an empty report part; an older report
      // that cannot be taken away must not go in its place.
      platform::deleteFile(reportPath);
      if (platform::fileExists(reportPath))
        return Finish(sink, {.failure = "the report file " + reportPath + " could not be written"});
    }
  }
  // A stop after the report was written removes the file before returning.
  if (stop.stop_requested()) {
    platform::deleteFile(reportPath);
    return Finish(sink, stopped);
  }

  sink.Phase(common::IDS_FORM_SENDING, "sending the support request");
  const common::FormPostOutcome outcome =
      common::PostSupportForm(RequestFields(request, versionCode, reportPath), settings.form, stop);
  // The report file is deleted after the post, whatever the outcome.
  platform::deleteFile(reportPath);
  return Finish(sink, outcome);
}

bool SupportUploadSession::Start(const SupportRequest& request, common::FormJobSink& sink) {
  return worker_.Start(
      [this, request, &sink](std::stop_token stop) { RunSupportUpload(request, settings_, stop, sink); });
}

}  // namespace surveyor
