#pragma once
// The request bodies the HTTP client sends for a list of form fields.
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_pages.h"

namespace common {

// The boundary parameter of every multipart body. It already begins with two hyphens, so each
// delimiter line on the wire begins with four.
inline constexpr std::string_view kMultipartBoundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

struct FormField {
  std::string name;
  std::string value;  // the text, or for a file field the path of the file whose content is sent
  bool isFile = false;
};

// multipart/form-data in the system's own layout: for each field in order one part
//   --<boundary>CRLF Content-Disposition: form-data; name="<name>" CRLF CRLF <value> CRLF
// or, for a file,
//   --<boundary>CRLF Content-Disposition: form-data; name="<name>"; filename="<path>" CRLF
//   Content-Type: application/octet-stream CRLF CRLF <file bytes> CRLF
// and after the last part "--<boundary>--" and one CR, no LF. Names, values and paths are copied
// without escaping, in the text code page (the ANSI code page of the machine, which the receiving
// forms read; a character it cannot hold is sent as '?'); the filename is the whole path as given.
// A text value is sent whole whatever its length. A file that cannot be read gives a part without
// content; a file's bytes are sent as they are. Files are read through the machine's paths (Windows
// or host paths).
std::string BuildMultipartBody(const std::vector<FormField>& fields, unsigned textCodePage = platform::kUtf8CodePage);

// application/x-www-form-urlencoded: name=value pairs joined by "&", each name and value (in the
// text code page) encoded with letters, digits and "*-._" kept, a space as "+" and every other byte
// as %XX. A file field's value is its file's content ("" when it cannot be read).
std::string BuildUrlEncodedBody(const std::vector<FormField>& fields, unsigned textCodePage = platform::kUtf8CodePage);

}  // namespace common
