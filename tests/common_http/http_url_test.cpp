/*
 * Table-driven checks of common::SplitUrl, one row per URL with the expected scheme, host, port
 * and object. Without a scheme the result is "http". The port defaults to 443 only for lowercase
 * "https" and to 80 otherwise, and it becomes 0 when it is empty, not a number, or above 65535.
 */
#include "common/http/http_url.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  const char* url;
  const char* scheme;
  const char* host;
  int port;
  const char* object;
};

// Makes gtest label each case by its URL instead of printing raw struct bytes.
void PrintTo(const UrlCase& urlCase, std::ostream* out) { *out << '"' << urlCase.url << '"'; }

class SplitUrlCases : public testing::TestWithParam<UrlCase> {};

TEST_P(SplitUrlCases, GivesSchemeHostPortAndObject) {
  const UrlCase& expected = GetParam();
  // SplitUrl returns all four parts at once, and each is checked separately so one failing case
  // reports every mismatch.
  const common::HttpUrl parts = common::SplitUrl(expected.url);
  EXPECT_EQ(parts.scheme, expected.scheme);
  EXPECT_EQ(parts.host, expected.host);
  EXPECT_EQ(parts.port, expected.port);
  EXPECT_EQ(parts.object, expected.object);
}

// Note the rows where "HTTPS" in capitals and "ftp" both get port 80, and an empty URL gives
// scheme "http", an empty host, port 80 and an empty object.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitUrlCases,
    testing::Values(UrlCase{"http://support.example.com:8080/support/form.php?x=1", "http", "support.example.com", 8080,
                            "/support/form.php?x=1"},
                    UrlCase{"https://support.example.com/form.php", "https", "support.example.com", 443, "/form.php"},
                    UrlCase{"HTTPS://support.example.com/form.php", "HTTPS", "support.example.com", 80, "/form.php"},
                    UrlCase{"ftp://files.example.com/form.php", "ftp", "files.example.com", 80, "/form.php"},
                    UrlCase{"support.example.com/form.php", "http", "support.example.com", 80, "/form.php"},
                    UrlCase{"support.example.com:8080/form.php", "http", "support.example.com", 8080, "/form.php"},
                    UrlCase{"http://support.example.com", "http", "support.example.com", 80, ""},
                    UrlCase{"support.example.com", "http", "support.example.com", 80, ""},
                    UrlCase{"http://support.example.com:81", "http", "support.example.com", 81, ""},
                    // a colon inside the object is not a port
                    UrlCase{"http://support.example.com/a:b", "http", "support.example.com", 80, "/a:b"},
                    // ports that are no port: empty, not a number, out of range
                    UrlCase{"http://support.example.com:/form.php", "http", "support.example.com", 0, "/form.php"},
                    UrlCase{"http://support.example.com:80x/form.php", "http", "support.example.com", 0, "/form.php"},
                    UrlCase{"http://support.example.com:65536/form.php", "http", "support.example.com", 0, "/form.php"},
                    UrlCase{"", "http", "", 80, ""}));

}  // namespace
