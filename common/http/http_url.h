#pragma once
// The parts of a form URL as the HTTP client splits it.
#include <string>
#include <string_view>

namespace common {

struct HttpUrl {
  std::string scheme;  // "http" when the URL names none
  std::string host;
  int port = 0;        // 0 when the URL's port is not a number from 1 to 65535
  std::string object;  // from the first "/" after the host to the end; "" without one
};

// Splits byte-wise:
// - the scheme is the text before the first ":" when a "/" follows that colon, and the host then
//   begins past "://"; otherwise (also without any colon) the scheme is "http" and the host begins
//   at the first character;
// - the object begins at the first "/" at or after the host's start;
// - a ":" between the host's start and the object ends the host, the decimal port follows it;
//   without one the port is 443 for the scheme "https" exactly (case matters), else 80.
HttpUrl SplitUrl(std::string_view url);

// Appends the byte as "%" and two upper-case hexadecimal digits.
void AppendPercentEscaped(std::string& text, char byte);

}  // namespace common
