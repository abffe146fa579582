#include "common/http/form_body.h"

#include "common/http/http_url.h"
#include "platform/files.h"

namespace common {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kFileContentType = "application/octet-stream";

// The whole content of an attached file; "" when it cannot be opened or read, so the form still goes
// out with an empty part.
std::string ReadAttachment(const std::string& path) {
  return platform::readWholeFile(path).value_or("");
}

void AppendPartStart(std::string& body, const FormField& field) {
  body += "--";
  body += kMultipartBoundary;
  body += kLineEnd;
  body += "Content-Disposition: form-data; name=\"" + field.name + "\"";
  if (field.isFile) {
    body += "; filename=\"" + field.value + "\"";
    body += kLineEnd;
    body += "Content-Type: ";
    body += kFileContentType;
  }
  body += kLineEnd;
  body += kLineEnd;
}

void AppendUrlEncoded(std::string& body, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      body += c;
    } else if (byte == ' ') {
      body += '+';
    } else {
      AppendPercentEscaped(body, c);
    }
  }
}

}  // namespace

std::string BuildMultipartBody(const std::vector<FormField>& fields) {
  std::string body;
  for (const FormField& field : fields) {
    AppendPartStart(body, field);
    body += field.isFile ? ReadAttachment(field.value) : field.value;
    body += kLineEnd;
  }
  body += "--";
  body += kMultipartBoundary;
  body += "--\r";  // the body ends in CR alone, as the receiving forms expect
  return body;
}

std::string BuildUrlEncodedBody(const std::vector<FormField>& fields) {
  std::string body;
  for (const FormField& field : fields) {
    if (!body.empty()) body += '&';
    AppendUrlEncoded(body, field.name);
    body += '=';
    AppendUrlEncoded(body, field.isFile ? ReadAttachment(field.value) : field.value);
  }
  return body;
}

}  // namespace common
