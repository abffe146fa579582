/*
 * Runs one streaming HTTP GET through libcurl. HttpGet builds a handle from HttpGetOptions and
 * points two callbacks at a Transfer on its own stack. ReceiveBody checks the size limit and
 * passes each accepted block to the caller's receiver. CheckStop polls the stop token. After the
 * perform, the Transfer's counters and libcurl's final code fill the HttpGetResult.
 */
#include "common/http/http_get.h"

#include <memory>

#include "common/http/curl_support.h"

namespace common {
namespace {

// The body arrives in blocks of up to this many bytes (libcurl's largest): a download of hundreds
// of megabytes is handed over in hundreds of calls, not tens of thousands.
constexpr long kReceiveBlock = 512 * 1024;

// These let unique_ptr free the handle and the header list on every return path, including the
// early one.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State shared by HttpGet and both callbacks, valid only while curl_easy_perform runs; received
// counts only the bytes the receiver accepted.
struct Transfer {
  const HttpGetOptions* options;
  const HttpBodyReceiver* receiver;
  uint64_t received = 0;
  bool overLimit = false;
};

// Any return other than length makes libcurl abort with a write error. The limit is checked before
// delivery, so a block that crosses it is never handed over: with a limit of 1000 and 900 bytes
// received, a 200-byte block gives 1100 > 1000 and sets overLimit. A refused block is not counted.
size_t ReceiveBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t length = size * count;
  const std::optional<uint64_t>& limit = transfer->options->sizeLimit;
  if (limit && transfer->received + length > *limit) {
    transfer->overLimit = true;
    return 0;
  }
  if (!(*transfer->receiver)(std::string_view(data, length))) return 0;
  transfer->received += length;
  return length;
}

// A non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
int CheckStop(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(context)->options->stop.stop_requested() ? 1 : 0;
}

}  // namespace

HttpGetResult HttpGet(const std::string& url, const HttpGetOptions& options, const HttpBodyReceiver& receiver) {
  HttpGetResult result;
  InitialiseCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = CURLE_FAILED_INIT;
    result.errorText = curl_easy_strerror(CURLE_FAILED_INIT);
    return result;
  }
  CURL* handle = curl.get();
  std::unique_ptr<curl_slist, CurlDeleter> headers;
  // curl_slist_append returns the list's head, which is new only on the first append, so only that
  // first result is taken into ownership.
  for (const std::string& line : options.headers) {
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (!headers) headers.reset(extended);
  }

  Transfer transfer{&options, &receiver};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Restricting redirect targets as well keeps a redirect from reaching any scheme other than http
  // or https.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  if (!options.agent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, options.agent.c_str());
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  // An empty proxy name turns every proxy off, also those the environment names.
  if (!options.useSystemProxy) curl_easy_setopt(handle, CURLOPT_PROXY, "");
  // This keeps libcurl from using signals for its time-outs, which a program running several
  // threads needs.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // With the defaults, fewer than 1 byte a second over 120 seconds (nothing at all for two
  // minutes) fails with CURLE_OPERATION_TIMEDOUT.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, options.minimumSpeed);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBlock);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ReceiveBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // The progress meter must be on, or libcurl never calls CheckStop.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CheckStop);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  // A failing code here skips the perform below and is reported as the result's error.
  CURLcode code = TrustExtraAuthorities(handle);
  // Starting empty lets the error text fall back to curl_easy_strerror when libcurl wrote no
  // detail.
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

  if (code == CURLE_OK) code = curl_easy_perform(handle);
  // This is read even after a failure; status stays 0 when no reply arrived.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
  result.received = transfer.received;
  result.overLimit = transfer.overLimit;
  result.completed = code == CURLE_OK;
  result.error = code;
  if (code != CURLE_OK) {
    // An over-limit stop reaches libcurl only as a write error, so it is named here instead.
    // overLimit is only ever set when sizeLimit holds a value.
    if (transfer.overLimit)
      result.errorText = "the reply is longer than " + std::to_string(*options.sizeLimit) + " bytes";
    else
      result.errorText = *errorText ? errorText : curl_easy_strerror(code);
  }
  return result;
}

}  // namespace common
