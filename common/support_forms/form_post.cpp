/*
 * Posts a support form through GenericHTTPClient and sorts the result into accepted, stopped, or
 * failed with a reason for the log; SupportFormUrl lets an environment variable move the post onto
 * another server.
 */
#include "common/support_forms/form_post.h"

#include <cstdlib>

#include "common/http/generic_http_client.h"
#include "platform/code_pages.h"

namespace common {
namespace {

constexpr const char* kServerVariable = "TESKARUN_SUPPORT_SERVER";

}  // namespace

FormPostOutcome PostSupportForm(const std::vector<FormField>& fields, const FormPostSettings& settings,
                                std::stop_token stop) {
  GenericHTTPClient client;
  client.ClearFields();
  for (const FormField& field : fields) client.AddField(field.name, field.value, field.isFile);
  client.SetTransferTimeout(settings.transferTimeout);
  client.SetStopToken(stop);
  // The maker's forms read what they receive in the machine's ANSI code page (949 on a Korean one).
  client.SetTextCodePage(platform::prefixAnsiCodePage().value_or(platform::kUtf8CodePage));
  const bool sent = client.Send(settings.url, GenericHTTPClient::PostMultipart, kSupportFormAgent);

  FormPostOutcome outcome;
  // Read after Send returns, so a stop requested during the exchange marks the outcome stopped
  // even when an answer arrived.
  outcome.stopped = stop.stop_requested();
  outcome.accepted = sent && !outcome.stopped && client.ResponseBody() == settings.acceptText;
  if (outcome.accepted) return outcome;
  // The reason prefers the stop, then a transport error the client reports, else the body the
  // server sent instead of the acceptance text.
  if (outcome.stopped)
    outcome.failure = "stopped";
  else if (!sent && client.LastError() != 0)
    outcome.failure = client.LastErrorText();
  else
    outcome.failure = "the server answered \"" + client.ResponseBody() + "\"";
  return outcome;
}

std::string SupportFormUrl(const std::string& moduleUrl) {
  const char* server = std::getenv(kServerVariable);
  if (!server || !*server) return moduleUrl;
  const size_t scheme = moduleUrl.find("://");
  const size_t pathStart = moduleUrl.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  std::string base = server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + (pathStart == std::string::npos ? "/" : moduleUrl.substr(pathStart));
}

}  // namespace common
