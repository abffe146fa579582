#pragma once
// A streaming HTTP GET: the reply body is handed to the caller block by block as it arrives, so a
// download of any size goes straight to a file. "https" means TLS, the peer verified as the form
// client verifies it (curl_support.h); only http and https are fetched, also on redirects.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct HttpGetOptions {
  std::string agent;                 // User-Agent; none sent when empty
  std::vector<std::string> headers;  // extra header lines, "Name: value"
  bool useSystemProxy = true;        // false: a direct connection whatever the environment names
  bool followRedirects = false;      // up to kMaxRedirects
  // A body longer than this ends the transfer as a failure.
  std::optional<uint64_t> sizeLimit;
  // A transfer that moves fewer than minimumSpeed bytes a second over stallSeconds fails: a stalled
  // server, or one that trickles, never holds the caller for long.
  long stallSeconds = 120;
  long minimumSpeed = 1;
  std::stop_token stop;  // a stop request ends the transfer as a failure
};

struct HttpGetResult {
  bool completed = false;  // the whole reply was read: no transfer failure, no stop, no refusal
  long status = 0;         // the reply's status code, 0 when none arrived
  uint64_t received = 0;   // body bytes handed to the receiver
  bool overLimit = false;  // the body was longer than the size limit
  int error = 0;           // the libcurl code of the failure (CURLcode), 0 when completed
  std::string errorText;   // readable form of error
  bool Succeeded() const { return completed && status >= 200 && status < 300; }
};

constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 60;

// Takes one block of the body; false refuses it and ends the transfer (a full disk...).
using HttpBodyReceiver = std::function<bool(std::string_view block)>;

HttpGetResult HttpGet(const std::string& url, const HttpGetOptions& options, const HttpBodyReceiver& receiver);

}  // namespace common
