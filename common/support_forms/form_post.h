#pragma once
// How the support programs hand a form to the maker's server: one multipart post with the agent
// text "TESKAR UpLoader", the fields' texts in the machine's ANSI code page (UTF-8 when the machine
// names none), accepted only when the answer body equals the form's acceptance text byte for byte. It runs on the
// program's worker: a stop request or a server that stops moving bytes for the transfer time-out ends it as not
// accepted.
#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "common/http/form_body.h"
#include "common/jobs/job.h"

namespace common {

inline constexpr const char* kSupportFormAgent = "TESKAR UpLoader";
inline constexpr std::chrono::seconds kDefaultFormTransferTimeout{60};

struct FormPostSettings {
  std::string url;
  std::string acceptText;  // the answer that means the server accepted the form
  // An exchange that moves no byte for this long fails (the connection itself has its own limit).
  std::chrono::seconds transferTimeout = kDefaultFormTransferTimeout;
};

struct FormPostOutcome {
  bool accepted = false;
  bool stopped = false;  // a stop was asked for before the answer came
  std::string failure;   // why it was not accepted, in words for a log; empty when accepted
};

// What a form's worker tells its window: phases (numbered texts of the language module), counters
// of long steps, and the outcome. Rows are not used.
using FormJobSink = ProgressSink<std::string, FormPostOutcome>;

FormPostOutcome PostSupportForm(const std::vector<FormField>& fields, const FormPostSettings& settings,
                                std::stop_token stop);

// The URL a support program posts to: the language module's URL, or, when the environment variable
// TESKARUN_SUPPORT_SERVER names a server ("http://127.0.0.1:8080"), the same path on that server
// (a local form server for the demo).
std::string SupportFormUrl(const std::string& moduleUrl);

}  // namespace common
