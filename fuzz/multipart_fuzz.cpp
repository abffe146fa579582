// A multipart body with its Content-Type line: the first line of the input is the header value, the
// rest the body.
#include <string_view>

#include "tools/teskarun-form-server/form_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  const std::string_view contentType = input.substr(0, end);
  const std::string_view body = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  const std::string boundary = formserver::BoundaryOf(contentType);
  if (const auto parts = formserver::ParseMultipart(body, boundary)) {
    for (const auto& part : *parts)
      if (part.content.size() > body.size()) __builtin_trap();
  }
  return 0;
}
