// The shared test server's own promises that the form client's tests do not reach: a body read to
// the client's close, the handler, the default answer.
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using testsupport::HttpReply;
using testsupport::HttpTestServer;

// Sends the bytes, closes the sending side and returns everything the server answered.
std::string Exchange(const HttpTestServer& server, const std::string& bytes) {
  // Uses a plain blocking socket with no timeout, so this helper returns only once the server
  // closes its side.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.port());
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a SIGPIPE
  // that would end the test process.
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  // Closing only the sending half tells the server the body is over, which is what ends a body
  // without a length. The receiving half stays open for the answer.
  shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  // Appends until recv returns 0 (the server closed) or an error.
  for (ssize_t count; (count = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, count);
  close(fd);
  return answer;
}

TEST(HttpTestServer, BodyWithoutLengthIsReadToTheClientsClose) {
  HttpTestServer server;
  server.answer("/upload", {.body = "stored"});
  // There is no Content-Length, and the header value has extra spaces around it.
  const std::string sent = "POST /upload?x=1 HTTP/1.0\r\nX-Name:  value \r\n\r\nbody\r\nwithout length";
  EXPECT_EQ(Exchange(server, sent), "HTTP/1.0 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nstored");

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.raw, sent);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/upload?x=1");
  EXPECT_EQ(request.version, "HTTP/1.0");
  // headerLines keeps the raw spacing, while header() looks names up regardless of case and trims
  // the value.
  EXPECT_EQ(request.headerLines, std::vector<std::string>{"X-Name:  value "});
  EXPECT_EQ(request.header("x-name"), "value");
  EXPECT_EQ(request.body, "body\r\nwithout length");
}

TEST(HttpTestServer, HandlerAnswersEveryPathAndUnknownPathsGet404) {
  HttpTestServer server;
  // Before any answer or handler is set, an unknown path gets an empty 404.
  EXPECT_EQ(Exchange(server, "GET /nothing HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // From here the handler answers every path. The Content-Length of 3 limits the body to "abc",
  // and the rest is ignored.
  server.answerWith([](const testsupport::RecordedRequest& request) {
    return HttpReply{.body = "you asked " + request.target + " with " + request.body};
  });
  EXPECT_EQ(Exchange(server, "PUT /any HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcIGNORED"),
            "HTTP/1.0 200 OK\r\nContent-Length: 23\r\nConnection: close\r\n\r\nyou asked /any with abc");
  // Both exchanges are recorded, the 404 included.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpTestServer, ClientThatClosesBeforeTheHeadEndsIsRecorded) {
  HttpTestServer server;
  // The head never reaches its blank line, yet the request is still recorded and its target
  // parsed.
  Exchange(server, "GET /cut HTTP/1.0\r\nHost: x");
  EXPECT_EQ(server.requests().at(0).raw, "GET /cut HTTP/1.0\r\nHost: x");
  EXPECT_EQ(server.requests().at(0).target, "/cut");
}

}  // namespace
