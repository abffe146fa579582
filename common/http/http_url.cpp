/*
 * Splits a URL byte-wise into scheme, host, port and object without decoding anything, and
 * percent-escapes single bytes.
 */
#include "common/http/http_url.h"

#include <algorithm>
#include <charconv>

namespace common {
namespace {

constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;
constexpr int kHighestPort = 65535;

// The port text in decimal; 0 for anything that is not a whole number of a valid port.
int ParsePort(std::string_view text) {
  // Any text that is not wholly a number from 1 to 65535 yields 0: "8080x" stops early, "99999" is
  // too high, and "-1" is below 1.
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > kHighestPort)
    return 0;
  return port;
}

}  // namespace

HttpUrl SplitUrl(std::string_view url) {
  HttpUrl parts;
  size_t hostStart = 0;
  const size_t colon = url.find(':');
  // "localhost:8080/x" has a digit after its colon, so it has no scheme and the host starts at 0.
  if (colon != std::string_view::npos && colon + 1 < url.size() && url[colon + 1] == '/') {
    parts.scheme = url.substr(0, colon);
    // The clamp keeps a short input such as "x:/" from starting the host past the end.
    hostStart = std::min(colon + 3, url.size());
  } else {
    parts.scheme = "http";
  }

  // Without a "/", npos is clamped to the size, so the object is empty and the authority runs to
  // the end.
  const size_t objectStart = std::min(url.find('/', hostStart), url.size());
  parts.object = url.substr(objectStart);

  const std::string_view authority = url.substr(hostStart, objectStart - hostStart);
  const size_t portColon = authority.find(':');
  if (portColon != std::string_view::npos) {
    parts.host = authority.substr(0, portColon);
    parts.port = ParsePort(authority.substr(portColon + 1));
  } else {
    parts.host = authority;
    parts.port = parts.scheme == "https" ? kHttpsPort : kHttpPort;
  }
  return parts;
}

void AppendPercentEscaped(std::string& text, char byte) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  // The unsigned cast keeps bytes above 0x7F from indexing negatively; a space (32) gives 2 and 0,
  // written as "%20".
  const auto value = static_cast<unsigned char>(byte);
  text += '%';
  text += kHexDigits[value >> 4];
  text += kHexDigits[value & 0x0F];
}

}  // namespace common
