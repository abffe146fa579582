#pragma once
// A real HTTP server on 127.0.0.1 for tests: it listens on an ephemeral port, serves one connection
// at a time on its own thread, records every request exactly as it arrived and answers each with the
// reply configured for its path. With Tls::On it speaks HTTPS with a self-signed certificate made at
// start-up for "127.0.0.1" and "localhost"; caFile() names that certificate for clients to trust.
//
// A request is read as: the head up to the empty line, then a body of Content-Length bytes; a request
// with a body but without Content-Length (an HTTP/1.0 client) is read until the client closes its
// side (chunked request bodies are not decoded). A client that closes early is recorded with what it
// sent. Each answer is sent with
// "Connection: close" and the connection is closed after it, so a recorded request is visible before
// the client has read its reply.
//
//   testsupport::HttpTestServer server;
//   server.answer("/form.php", {.body = "OK"});
//   ... client posts to server.url("/form.php") ...
//   EXPECT_EQ(server.requests().at(0).body, expectedBody);
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// What the server answers to one request.
struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::string> headers;  // extra header lines without CR LF: "Content-Type: text/plain"
  std::string body;                  // may be empty or as large as memory allows
  bool sendContentLength = true;     // false: the body is delimited by the close only
  bool closeWithoutAnswer = false;   // read the request, then close without sending a byte
  // After body, the pieces this gives, one after another, until it gives an empty one, the client
  // stops taking them or the server stops: a body without end, or one that trickles (it may sleep).
  std::function<std::string()> moreBody;
};

// One request as received.
struct RecordedRequest {
  std::string raw;                       // every byte received on the connection, head and body
  std::string method;                    // from the request line: "POST"
  std::string target;                    // "/form.php?x=1"
  std::string version;                   // "HTTP/1.0"
  std::vector<std::string> headerLines;  // each header line as sent, without CR LF, in order
  std::string body;

  // The value of the first header of that name (name without regard to case, value trimmed);
  // "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

class HttpTestServer {
 public:
  enum class Tls { Off, On };

  explicit HttpTestServer(Tls tls = Tls::Off);
  ~HttpTestServer();  // stops the thread and closes every socket
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:<port><path>" ("https://..." with TLS); path begins with "/".
  std::string url(std::string_view path = "/") const;
  // The self-signed certificate (PEM) of a TLS server; empty without TLS.
  std::filesystem::path caFile() const;

  // The reply for requests whose target, without its query, equals path. Paths without a reply
  // get 404 "Not Found" with an empty body.
  void answer(const std::string& path, HttpReply reply);
  // A handler answers every request instead of the per-path replies (runs on the server thread).
  void answerWith(std::function<HttpReply(const RecordedRequest&)> handler);

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport
