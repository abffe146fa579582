/*
 * Turns a list of form fields into the bytes of a multipart or urlencoded request body. Text is
 * converted from UTF-8 into the requested code page field by field, and file fields are replaced
 * by the whole content read from their path. Both builders walk the fields in the caller's order,
 * so parts come out in the order they were added.
 */
#include "common/http/form_body.h"

#include "common/http/http_url.h"
#include "platform/files.h"

namespace common {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kFileContentType = "application/octet-stream";

// The whole content of an attached file; "" when it cannot be opened or read, so the form still goes
// out with an empty part.
std::string ReadAttachment(const std::string& path) { return platform::readWholeFile(path).value_or(""); }

std::string InCodePage(const std::string& text, unsigned codePage) {
  // UTF-8 text is already in the form the fields hold, so it goes through untouched.
  if (codePage == platform::kUtf8CodePage) return text;
  return platform::codePageFromUtf8(text, codePage).bytes;
}

void AppendPartStart(std::string& body, const FormField& field, unsigned codePage) {
  body += "--";
  body += kMultipartBoundary;
  body += kLineEnd;
  body += "Content-Disposition: form-data; name=\"" + InCodePage(field.name, codePage) + "\"";
  // Only a file part gets a filename and a Content-Type line; a text part goes straight to the
  // blank line.
  if (field.isFile) {
    body += "; filename=\"" + InCodePage(field.value, codePage) + "\"";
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
    // Only this set of letters, digits and four marks passes as it is: "a b~" becomes "a+b"
    // followed by the escape of the tilde.
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '*' ||
        byte == '-' || byte == '.' || byte == '_') {
      body += c;
    } else if (byte == ' ') {
      body += '+';
    } else {
      AppendPercentEscaped(body, c);
    }
  }
}

}  // namespace

std::string BuildMultipartBody(const std::vector<FormField>& fields, unsigned textCodePage) {
  std::string body;
  for (const FormField& field : fields) {
    AppendPartStart(body, field, textCodePage);
    body += field.isFile ? ReadAttachment(field.value) : InCodePage(field.value, textCodePage);
    body += kLineEnd;
  }
  body += "--";
  body += kMultipartBoundary;
  body += "--\r";  // the body ends in CR alone, as the receiving forms expect
  return body;
}

std::string BuildUrlEncodedBody(const std::vector<FormField>& fields, unsigned textCodePage) {
  std::string body;
  for (const FormField& field : fields) {
    // Every pair writes at least "=", so this puts "&" between pairs and never before the first.
    if (!body.empty()) body += '&';
    AppendUrlEncoded(body, InCodePage(field.name, textCodePage));
    body += '=';
    AppendUrlEncoded(body, field.isFile ? ReadAttachment(field.value) : InCodePage(field.value, textCodePage));
  }
  return body;
}

}  // namespace common
