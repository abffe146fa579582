#pragma once
// The form client of the support programs: named fields (texts or files) sent to a web form, the
// reply body kept for the caller, who judges the outcome by comparing it with an expected text.
//
// On the wire: an HTTP/1.0 request to the URL's host and port with the headers Host, User-Agent (the
// agent text), "Accept: */*" and, for posts, Content-Type and Content-Length; nothing else. The
// scheme "https" (exactly) means TLS with the server's certificate verified against the system's
// certificate authorities plus, when the environment variable TESKARUN_CA_FILE names a PEM file, the
// authorities in that file. Every other scheme is sent as plain HTTP. Redirects are not followed and
// the reply's status is not examined. Proxies are the host's configured ones (http_proxy,
// https_proxy, no_proxy in the environment).
//
// Time limits: a connection must be made within 60 seconds; after that the exchange fails when no
// byte moves for the transfer time-out (SetTransferTimeout, 60 seconds unless set), and in any case
// when the whole exchange takes longer than the exchange time-out (SetExchangeTimeout, 30 minutes
// unless set), so a server that accepts and never answers, or drips its answer byte by byte, cannot
// hold its caller. A stop token set with SetStopToken ends the exchange when a stop is asked for.
#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "common/http/form_body.h"

namespace common {

class GenericHTTPClient {
 public:
  // Any other value sends a GET as well.
  enum RequestKind : int { Get = 1, PostUrlEncoded = 2, PostMultipart = 3 };

  // The reply body and headers each hold at most this many bytes; the rest of a reply is not read.
  static constexpr size_t kReplyLimit = 100000;

  GenericHTTPClient() = default;
  GenericHTTPClient(const GenericHTTPClient&) = delete;
  GenericHTTPClient& operator=(const GenericHTTPClient&) = delete;

  void ClearFields();
  // isFile false: the value is sent as text; true: the value is a path whose file content is sent.
  void AddField(const std::string& name, const std::string& value, bool isFile = false);
  // A text field holding the number in decimal ("%d").
  void AddIntField(const std::string& name, int number);

  static constexpr std::chrono::seconds kDefaultTransferTimeout{60};
  static constexpr std::chrono::seconds kDefaultExchangeTimeout{30 * 60};

  // An exchange that moves no byte for this long fails (LastError: CURLE_OPERATION_TIMEDOUT);
  // zero sets no such limit.
  void SetTransferTimeout(std::chrono::seconds timeout) { transferTimeout_ = timeout; }
  // An exchange that lasts longer than this in all fails (LastError: CURLE_OPERATION_TIMEDOUT),
  // however it moves bytes; zero sets no such limit.
  void SetExchangeTimeout(std::chrono::seconds timeout) { exchangeTimeout_ = timeout; }
  // A stop asked for through this token ends the exchange as a failure within about a second
  // (LastError: CURLE_ABORTED_BY_CALLBACK).
  void SetStopToken(std::stop_token stop) { stop_ = std::move(stop); }
  // The code page the fields' texts (names, values, file paths) are sent in; UTF-8 unless set.
  void SetTextCodePage(unsigned codePage) { textCodePage_ = codePage; }

  // The whole exchange. Get sends the fields nowhere. PostMultipart sends them as
  // multipart/form-data (form_body.h); PostUrlEncoded as application/x-www-form-urlencoded.
  // True only when the request went out, the reply was read without a transfer failure and its body
  // holds at least one byte (a body over kReplyLimit is cut there and still counts as read).
  bool Send(const std::string& url, RequestKind kind, const std::string& agent);

  // The reply body up to its first zero byte.
  std::string ResponseBody() const;
  // The reply's status line and header lines, each ended by CR LF, then the empty line.
  const std::string& ResponseHeaders() const { return headers_; }
  // The libcurl code (CURLcode) of the step of the last Send that failed; 0 when none failed (also
  // when Send was false only because the reply body was empty).
  int LastError() const { return lastError_; }
  // A readable description of LastError() ("" when 0).
  const std::string& LastErrorText() const { return lastErrorText_; }

 private:
  std::vector<FormField> fields_;
  std::string body_;     // raw reply bytes, at most kReplyLimit
  std::string headers_;  // at most kReplyLimit
  int lastError_ = 0;
  std::string lastErrorText_;
  std::chrono::seconds transferTimeout_ = kDefaultTransferTimeout;
  unsigned textCodePage_ = platform::kUtf8CodePage;
  std::chrono::seconds exchangeTimeout_ = kDefaultExchangeTimeout;
  std::stop_token stop_;
};

}  // namespace common
