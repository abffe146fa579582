/*
 * Sends one HTTP/1.0 request per Send call through a fresh libcurl easy handle and keeps the reply
 * in the client's members. Send checks the URL and rebuilds it from SplitUrl's parts, and builds a
 * multipart or urlencoded body from the fields held in fields_, which Send never clears. It names
 * every request header itself. ReceiveBody and ReceiveHeader then fill body_ and headers_ through
 * one ReplyBuffers, each capped at kReplyLimit. A failure leaves its code and text in lastError_
 * and lastErrorText_.
 */
#include "common/http/generic_http_client.h"

#include <curl/curl.h>

#include <memory>

#include "common/http/curl_support.h"
#include "common/http/http_url.h"

namespace common {
namespace {

// libcurl's limit for opening the connection; the transfer limits below are set per client.
constexpr long kConnectTimeoutSeconds = 60;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;

// Host names reach libcurl inside a URL: anything that would change the URL's meaning there ("@",
// "/", "?", "#", "\", blanks, controls) makes the host invalid, as does an empty one.
bool IsUsableHost(const std::string& host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so a UTF-8 host name reaches libcurl as it is.
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte >= 0x80;
    if (!plain) return false;
  }
  return true;
}

// The object as the request line carries it: bytes a URL cannot hold are percent-encoded ("#" would
// otherwise end the object), everything else goes as the caller wrote it.
std::string RequestTarget(const std::string& object) {
  // An empty object asks for the root, since a request line cannot carry an empty target.
  if (object.empty()) return "/";
  std::string target;
  for (const char c : object) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || byte == '#') {
      AppendPercentEscaped(target, c);
    } else {
      target += c;
    }
  }
  return target;
}

struct ReplyBuffers {
  std::string* body;
  std::string* headers;
  bool bodyCut = false;  // the reply was longer than the limit and the rest was refused
};

size_t ReceiveBody(char* data, size_t size, size_t count, void* context) {
  auto* buffers = static_cast<ReplyBuffers*>(context);
  const size_t offered = size * count;
  const size_t room = GenericHTTPClient::kReplyLimit - buffers->body->size();
  if (offered <= room) {
    buffers->body->append(data, offered);
    return offered;
  }
  buffers->body->append(data, room);
  // Keeps what fits: with 10 bytes of room and 25 offered, 10 are stored, and answering 0 instead
  // of 25 makes libcurl end with CURLE_WRITE_ERROR, which Send accepts when this flag is set.
  buffers->bodyCut = true;
  return 0;  // ends the transfer: nothing past the limit is read
}

// Keeps the final reply's header lines in CR LF form; an interim reply's lines are replaced by the
// next status line.
size_t ReceiveHeader(char* data, size_t size, size_t count, void* context) {
  auto* buffers = static_cast<ReplyBuffers*>(context);
  const size_t length = size * count;
  std::string_view line(data, length);
  // Each status line starts a new reply, so after an interim reply only the final reply's lines
  // remain.
  if (line.starts_with("HTTP/")) buffers->headers->clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A line that would pass the limit is dropped while the transfer goes on, since the full length
  // is still answered.
  if (buffers->headers->size() + line.size() + 2 <= GenericHTTPClient::kReplyLimit) {
    buffers->headers->append(line);
    buffers->headers->append("\r\n");
  }
  return length;
}

int CheckStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero answer makes libcurl abort the transfer, which Send then reports as a failure.
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

void GenericHTTPClient::ClearFields() { fields_.clear(); }

void GenericHTTPClient::AddField(const std::string& name, const std::string& value, bool isFile) {
  fields_.push_back({name, value, isFile});
}

void GenericHTTPClient::AddIntField(const std::string& name, int number) {
  AddField(name, std::to_string(number), false);
}

// A zero byte in the reply ends the text seen by callers; body_ itself keeps everything received.
std::string GenericHTTPClient::ResponseBody() const { return body_.substr(0, body_.find('\0')); }

bool GenericHTTPClient::Send(const std::string& url, RequestKind kind, const std::string& agent) {
  body_.clear();
  headers_.clear();
  lastError_ = CURLE_OK;
  lastErrorText_.clear();
  const auto fail = [this](CURLcode code, std::string text) {
    lastError_ = code;
    lastErrorText_ = text.empty() ? curl_easy_strerror(code) : std::move(text);
    return false;
  };

  const HttpUrl parts = SplitUrl(url);
  if (!IsUsableHost(parts.host)) return fail(CURLE_URL_MALFORMAT, "no usable host name in the URL");
  if (parts.port == 0) return fail(CURLE_URL_MALFORMAT, "the URL's port is not a number from 1 to 65535");
  const bool tls = parts.scheme == "https";
  // Any scheme other than https is sent as http, and the port is always written out.
  const std::string requestUrl = std::string(tls ? "https://" : "http://") + parts.host + ":" +
                                 std::to_string(parts.port) + RequestTarget(parts.object);

  InitialiseCurlOnce();
  CurlHandle curl(curl_easy_init());
  if (!curl) return fail(CURLE_FAILED_INIT, "");

  // Every header of the request is named here; libcurl adds Host and User-Agent, and "Expect:"
  // keeps it from adding a 100-continue wait.
  HeaderList headers(curl_slist_append(nullptr, "Accept: */*"));
  std::string body;
  const bool post = kind == PostMultipart || kind == PostUrlEncoded;
  if (kind == PostMultipart) {
    body = BuildMultipartBody(fields_, textCodePage_);
    curl_slist_append(headers.get(),
                      ("Content-Type: multipart/form-data; boundary=" + std::string(kMultipartBoundary)).c_str());
  } else if (kind == PostUrlEncoded) {
    body = BuildUrlEncodedBody(fields_, textCodePage_);
    curl_slist_append(headers.get(), "Content-Type: application/x-www-form-urlencoded");
  }
  if (post) curl_slist_append(headers.get(), ("Content-Length: " + std::to_string(body.size())).c_str());
  curl_slist_append(headers.get(), "Expect:");

  ReplyBuffers buffers{&body_, &headers_};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, requestUrl.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps "." and ".." segments of the object as the caller wrote them instead of letting libcurl
  // fold them.
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  if (transferTimeout_.count() > 0) {
    // A transfer slower than 1 byte per second for transferTimeout_ seconds is aborted; 0 leaves
    // it unlimited.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(transferTimeout_.count()));
  }
  if (exchangeTimeout_.count() > 0)
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(exchangeTimeout_.count()));
  if (stop_.stop_possible()) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CheckStop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stop_);
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ReceiveBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffers);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, ReceiveHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &buffers);
  if (post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // libcurl reads the body from this pointer during perform, so the local body must outlive
    // curl_easy_perform, which it does.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  }
  if (tls) {
    const CURLcode set = TrustExtraAuthorities(handle);
    if (set != CURLE_OK) return fail(set, "");
  }
  char errorText[CURL_ERROR_SIZE] = "";
  // errorText stays on the stack until after perform, where libcurl writes its detailed message.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode result = curl_easy_perform(handle);
  // A transfer cut by ReceiveBody at the limit counts as a success, with the body received so far
  // kept.
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && buffers.bodyCut)) return fail(result, errorText);
  // An HTTP error status is no failure here; the answer is true only when some body arrived, and
  // an empty body gives false with no error recorded.
  return !body_.empty();
}

}  // namespace common
