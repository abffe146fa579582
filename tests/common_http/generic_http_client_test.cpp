#include "common/http/generic_http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/support/http_test_server.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

using common::GenericHTTPClient;
using testsupport::HttpReply;
using testsupport::HttpTestServer;

// Sent verbatim as the User-Agent header, as the expected heads below show.
constexpr const char* kAgent = "TESKAR UpLoader";
// Each part starts with this delimiter. The Content-Type header names the boundary with two fewer
// leading dashes ("boundary=--MULTI..."), because a multipart delimiter is "--" followed by the
// boundary.
const std::string kDelimiter = "----MULTI-PARTS-FORM-DATA-BOUNDARY";
// The closing delimiter ends in a lone carriage return with no line feed. That gives 34 + 2 + 1 =
// 37 bytes, which is the Content-Length the empty-form test expects.
const std::string kClosing = kDelimiter + "--\r";

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  // Saves any earlier value before overwriting it. The last argument 1 makes setenv replace an
  // existing value.
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  // An empty previous_ means the variable was unset before, so it is removed rather than set to an
  // empty string.
  ~ScopedEnvironment() {
    if (previous_)
      setenv(name_, previous_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object. Every caller passes a string
  // literal.
  const char* name_;
  std::optional<std::string> previous_;
};

// Rebuilds one text part the way the client must write it: delimiter, CRLF, Content-Disposition, a
// blank line, the value, then CRLF. The value is not escaped, so CRLFs and quotes inside it travel
// as they are.
std::string TextPart(const std::string& name, const std::string& value) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// A file part also carries the path exactly as given (backslashes included) in filename, plus an
// octet-stream Content-Type, followed by the raw file bytes.
std::string FilePart(const std::string& name, const std::string& path, const std::string& content) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + path +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}

class GenericHTTPClientTest : public testing::Test {
 protected:
  // Every fixture answers the form path with "SUCCESS", and PostForm relies on that reply.
  GenericHTTPClientTest() { server.answer("/support/form.php", {.body = "SUCCESS"}); }

  // Posts the client's fields as a multipart form; the request as the server received it.
  testsupport::RecordedRequest PostForm() {
    // On failure, LastErrorText is added to the message so the curl reason shows up.
    EXPECT_TRUE(client.Send(server.url("/support/form.php"), GenericHTTPClient::PostMultipart, kAgent))
        << client.LastErrorText();
    EXPECT_EQ(client.ResponseBody(), "SUCCESS");
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), 1u);
    // When nothing was recorded, this returns an empty request instead of calling back() on an
    // empty vector, so the test fails on its expectations rather than crashing.
    return requests.empty() ? testsupport::RecordedRequest{} : requests.back();
  }

  // Declared first, so it is set before the server and client are built and is restored only after
  // they are destroyed.
  ScopedEnvironment noProxy{"no_proxy", "127.0.0.1"};  // the tests talk to 127.0.0.1 only
  testsupport::TemporaryPrefix prefix;
  HttpTestServer server;
  GenericHTTPClient client;
};

TEST_F(GenericHTTPClientTest, MultipartRequestCarriesExactlyTheFormsHeaders) {
  client.ClearFields();
  client.AddField("email", "user@example.com");
  const auto request = PostForm();

  // Content-Length must equal the size of the whole body, text part plus closing delimiter.
  const std::string body = TextPart("email", "user@example.com") + kClosing;
  const std::string expectedHead =
      "POST /support/form.php HTTP/1.0\r\n"
      "Host: 127.0.0.1:" +
      std::to_string(server.port()) +
      "\r\n"
      "User-Agent: TESKAR UpLoader\r\n"
      "Accept: */*\r\n"
      "Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  // Comparing the raw request checks header order and rules out any extra header.
  EXPECT_EQ(request.raw, expectedHead + body);
}

TEST_F(GenericHTTPClientTest, TextThenFileGiveTwoPartsInOrder) {
  // Passing an explicit length keeps the bytes after the embedded zero. The content also holds
  // CRLF, a line starting with "--" and a 0xFF byte, none of which may be altered.
  const std::string content("MZ\0\x01\r\n--binary\xFF", 16);
  testsupport::writeFile(prefix.onDriveC("users/report/system.txt"), content);
  client.ClearFields();
  client.AddField("question", "Why?\r\nBecause \"quoted\"");
  // The third argument marks a file field. Its value is a path, and the part carries that file's
  // contents.
  client.AddField("attach", "C:\\users\\report\\system.txt", true);

  // Parts appear in the order the fields were added.
  EXPECT_EQ(PostForm().body, TextPart("question", "Why?\r\nBecause \"quoted\"") +
                                 FilePart("attach", "C:\\users\\report\\system.txt", content) + kClosing);
}

// With no fields, the body is only the 37-byte closing delimiter worked out at kClosing.
TEST_F(GenericHTTPClientTest, EmptyFieldListSendsOnlyTheClosingDelimiterAndCarriageReturn) {
  client.ClearFields();
  const auto request = PostForm();
  EXPECT_EQ(request.body, "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r");
  EXPECT_EQ(request.header("Content-Length"), "37");
}

// A fresh client starts with no fields, so no ClearFields call is needed. Integers are written as
// decimal text with their sign.
TEST_F(GenericHTTPClientTest, IntegerFieldIsSentAsDecimalText) {
  client.AddIntField("AGREE", 0);
  client.AddIntField("COUNT", -12);
  EXPECT_EQ(PostForm().body, TextPart("AGREE", "0") + TextPart("COUNT", "-12") + kClosing);
}

// A file that cannot be read, whether the path is empty or the file is missing, still yields a
// part with empty content, and later fields are still sent.
TEST_F(GenericHTTPClientTest, UnreadableFilesAreSentAsEmptyParts) {
  client.AddField("empty", "", true);
  client.AddField("missing", "C:\\users\\nobody\\gone.txt", true);
  client.AddField("after", "still sent");
  EXPECT_EQ(PostForm().body, FilePart("empty", "", "") + FilePart("missing", "C:\\users\\nobody\\gone.txt", "") +
                                 TextPart("after", "still sent") + kClosing);
}

TEST_F(GenericHTTPClientTest, LongTextFieldIsSentWhole) {
  std::string longText;
  // Grows the text one whole line at a time until it reaches at least 20000 bytes.
  for (int line = 0; longText.size() < 20000; ++line) longText += "line " + std::to_string(line) + "\r\n";
  client.AddField("contents", longText);
  EXPECT_EQ(PostForm().body, TextPart("contents", longText) + kClosing);
}

TEST_F(GenericHTTPClientTest, ClearFieldsEmptiesTheList) {
  client.AddField("old", "value");
  client.ClearFields();
  EXPECT_EQ(PostForm().body, kClosing);
}

// Fields are ignored here. Each of the kind values 1, 0 and 7, cast to RequestKind, produces the
// same bare GET with no body and no Content-Type or Content-Length.
TEST_F(GenericHTTPClientTest, GetSendsNoBodyAndNoContentHeaders) {
  client.AddField("ignored", "value");
  for (const int kind : {1, 0, 7}) {
    ASSERT_TRUE(
        client.Send(server.url("/support/form.php"), static_cast<GenericHTTPClient::RequestKind>(kind), kAgent));
    // back() is the request made by this round's Send.
    const auto request = server.requests().back();
    EXPECT_EQ(request.raw,
              "GET /support/form.php HTTP/1.0\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server.port()) +
                  "\r\n"
                  "User-Agent: TESKAR UpLoader\r\n"
                  "Accept: */*\r\n\r\n")
        << "kind " << kind;
  }
}

// Spaces become '+', and '%', '=', '/' and '~' are percent-encoded, so "50%=half/~" becomes
// "50%25%3Dhalf%2F%7E". The file field sends the file's contents "a&b", encoded as "a%26b".
TEST_F(GenericHTTPClientTest, UrlEncodedPostEncodesTheFields) {
  testsupport::writeFile(prefix.onDriveC("note.txt"), "a&b");
  client.AddField("name", "Kim Min-su");
  client.AddField("text", "50%=half/~");
  client.AddField("note", "C:\\note.txt", true);
  ASSERT_TRUE(client.Send(server.url("/support/form.php"), GenericHTTPClient::PostUrlEncoded, kAgent));
  const auto request = server.requests().back();
  const std::string body = "name=Kim+Min-su&text=50%25%3Dhalf%2F%7E&note=a%26b";
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, body);
  // headerLines checks both the exact set of headers and their order.
  EXPECT_EQ(request.headerLines,
            (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server.port()), "User-Agent: TESKAR UpLoader",
                                      "Accept: */*", "Content-Type: application/x-www-form-urlencoded",
                                      "Content-Length: " + std::to_string(body.size())}));
}

// A URL with no scheme and no path requests "/". In the path, a space is sent as %20 and '#' as
// %23, rather than being treated as the start of a fragment.
TEST_F(GenericHTTPClientTest, ObjectWithoutPathRequestsTheRootAndOddBytesAreEncoded) {
  server.answer("/", {.body = "root"});
  server.answer("/a%20b%23c", {.body = "odd"});
  const std::string base = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_TRUE(client.Send(base, GenericHTTPClient::Get, kAgent));
  EXPECT_EQ(client.ResponseBody(), "root");
  ASSERT_TRUE(client.Send(base + "/a b#c", GenericHTTPClient::Get, kAgent));
  EXPECT_EQ(server.requests().back().target, "/a%20b%23c");
}

// A 250000-byte reply still makes Send succeed, but ResponseBody keeps only its first 100000
// bytes.
TEST_F(GenericHTTPClientTest, ReplyIsCutAt100000Bytes) {
  server.answer("/big", {.body = std::string(250000, 'x')});
  ASSERT_TRUE(client.Send(server.url("/big"), GenericHTTPClient::PostMultipart, kAgent)) << client.LastErrorText();
  EXPECT_EQ(client.ResponseBody(), std::string(100000, 'x'));
}

// With no Content-Length, the body is whatever arrives before the server closes.
TEST_F(GenericHTTPClientTest, ReplyWithoutLengthIsReadToTheClose) {
  server.answer("/old", {.body = "close-delimited", .sendContentLength = false});
  ASSERT_TRUE(client.Send(server.url("/old"), GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(client.ResponseBody(), "close-delimited");
}

// ResponseBody stops at the first zero byte, so "OK\0tail" reads as "OK".
TEST_F(GenericHTTPClientTest, BodyTextEndsAtTheFirstZeroByte) {
  server.answer("/zero", {.body = std::string("OK\0tail", 7)});
  ASSERT_TRUE(client.Send(server.url("/zero"), GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(client.ResponseBody(), "OK");
}

// A 500 status still counts as success. ResponseHeaders keeps the raw head, including the status
// line and the server's own Content-Length and Connection lines.
TEST_F(GenericHTTPClientTest, StatusIsNotExaminedAndRawHeadersAreKept) {
  server.answer("/error",
                {.status = 500, .reason = "Internal Server Error", .headers = {"X-Form: full"}, .body = "FAIL"});
  ASSERT_TRUE(client.Send(server.url("/error"), GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(client.ResponseBody(), "FAIL");
  EXPECT_EQ(client.ResponseHeaders(),
            "HTTP/1.0 500 Internal Server Error\r\nX-Form: full\r\nContent-Length: 4\r\nConnection: close\r\n\r\n");
}

// An empty body makes Send return false even though curl reported no error (LastError is 0). The
// request itself was still sent once.
TEST_F(GenericHTTPClientTest, EmptyReplyIsAFailure) {
  server.answer("/empty", {.body = ""});
  EXPECT_FALSE(client.Send(server.url("/empty"), GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(client.LastError(), 0);
  EXPECT_EQ(server.requests().size(), 1u);
}

// A connection closed before any reply gives CURLE_GOT_NOTHING and leaves ResponseBody empty.
TEST_F(GenericHTTPClientTest, ServerThatClosesWithoutAnsweringIsAFailure) {
  server.answer("/silent", {.closeWithoutAnswer = true});
  EXPECT_FALSE(client.Send(server.url("/silent"), GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(client.LastError(), CURLE_GOT_NOTHING);
  EXPECT_EQ(client.ResponseBody(), "");
}

TEST_F(GenericHTTPClientTest, ReplyShorterThanPromisedIsAFailure) {
  // Content-Length is sent only through the custom header, which promises 100 bytes while 7
  // arrive, giving CURLE_PARTIAL_FILE.
  server.answer("/short", {.headers = {"Content-Length: 100"}, .body = "partial", .sendContentLength = false});
  EXPECT_FALSE(client.Send(server.url("/short"), GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(client.LastError(), CURLE_PARTIAL_FILE);
}

// The failing second Send must clear the "SUCCESS" kept from the first one.
TEST_F(GenericHTTPClientTest, EachSendForgetsTheLastReply) {
  server.answer("/empty", {.body = ""});
  ASSERT_TRUE(client.Send(server.url("/support/form.php"), GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_FALSE(client.Send(server.url("/empty"), GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(client.ResponseBody(), "");
}

// The four URLs have an empty port, a port above 65535, user info before the host, and no host at
// all. Each is refused with CURLE_URL_MALFORMAT.
TEST_F(GenericHTTPClientTest, UnusableUrlsFailWithoutSending) {
  const std::string port = std::to_string(server.port());
  for (const std::string& url : std::vector<std::string>{"http://127.0.0.1:/x", "http://127.0.0.1:99999/x",
                                                         "http://evil@127.0.0.1:" + port + "/x", "http:///x"}) {
    EXPECT_FALSE(client.Send(url, GenericHTTPClient::PostMultipart, kAgent)) << url;
    EXPECT_EQ(client.LastError(), CURLE_URL_MALFORMAT) << url;
  }
  // None of the rejected URLs produced a connection that the server recorded.
  EXPECT_TRUE(server.requests().empty());
}

TEST(GenericHTTPClientConnect, RefusedConnectionIsAFailure) {
  std::string url;
  {
    HttpTestServer closed;
    url = closed.url("/form.php");
  }
  GenericHTTPClient client;
  EXPECT_FALSE(client.Send(url, GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(client.LastError(), CURLE_COULDNT_CONNECT);
  EXPECT_FALSE(client.LastErrorText().empty());
}

class GenericHTTPClientTlsTest : public testing::Test {
 protected:
  GenericHTTPClientTlsTest() { server.answer("/form.php", {.body = "SECURE"}); }

  ScopedEnvironment noProxy{"no_proxy", "127.0.0.1"};
  // Tls::On makes the server speak HTTPS, and caFile() names the certificate authority that signed
  // its certificate.
  HttpTestServer server{HttpTestServer::Tls::On};
  GenericHTTPClient client;
};

TEST_F(GenericHTTPClientTlsTest, HttpsUrlIsSentOverVerifiedTls) {
  // Pointing TESKARUN_CA_FILE at the server's CA is what lets verification pass. The
  // ScopedEnvironment removes the setting again when the test ends.
  ScopedEnvironment trust("TESKARUN_CA_FILE", server.caFile().string());
  client.AddField("secret", "form data");
  ASSERT_TRUE(client.Send(server.url("/form.php"), GenericHTTPClient::PostMultipart, kAgent)) << client.LastErrorText();
  EXPECT_EQ(client.ResponseBody(), "SECURE");
  ASSERT_EQ(server.requests().size(), 1u);
  // Over TLS the multipart body is byte-for-byte the same as over plain HTTP.
  EXPECT_EQ(server.requests()[0].body, TextPart("secret", "form data") + kClosing);
  // "localhost" is a name of the certificate as well
  EXPECT_TRUE(
      client.Send("https://localhost:" + std::to_string(server.port()) + "/form.php", GenericHTTPClient::Get, kAgent))
      << client.LastErrorText();
}

// The test gives no TESKARUN_CA_FILE, so the server's certificate fails verification and the form
// never reaches the server.
TEST_F(GenericHTTPClientTlsTest, UntrustedCertificateIsRefused) {
  client.AddField("secret", "form data");
  EXPECT_FALSE(client.Send(server.url("/form.php"), GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_EQ(client.LastError(), CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(server.requests().empty());
}

// A plain HTTP request to the TLS port fails with some nonzero error, and no request is recorded.
TEST_F(GenericHTTPClientTlsTest, PlainHttpToTheTlsServerFails) {
  ScopedEnvironment trust("TESKARUN_CA_FILE", server.caFile().string());
  const std::string plainUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/form.php";
  EXPECT_FALSE(client.Send(plainUrl, GenericHTTPClient::PostMultipart, kAgent));
  EXPECT_NE(client.LastError(), 0);
  EXPECT_TRUE(server.requests().empty());
}

// A CA file that does not exist makes even a GET fail.
TEST_F(GenericHTTPClientTlsTest, UnreadableCaFileIsAFailure) {
  testsupport::ScratchFolder folder;
  ScopedEnvironment trust("TESKARUN_CA_FILE", (folder / "missing.pem").string());
  EXPECT_FALSE(client.Send(server.url("/form.php"), GenericHTTPClient::Get, kAgent));
  EXPECT_NE(client.LastError(), 0);
}

}  // namespace
