#include "tests/optimization_options/whois_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace optimization_tests {

WhoisTestServer::WhoisTestServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed port lets the kernel choose a free one, and getsockname writes the chosen port back
  // into address. A failure at any of the four calls throws, so a constructed server always has a
  // listening socket and a known port.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the whois test server cannot listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

WhoisTestServer::~WhoisTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void WhoisTestServer::answer(std::string text) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(text));
}

std::vector<std::string> WhoisTestServer::queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

void WhoisTestServer::serve() {
  for (;;) {
    pollfd entry{listener_, POLLIN, 0};
    // The 100 ms timeout is what lets a server with no clients notice stopping_; a blocking accept
    // would keep join() in the destructor waiting forever.
    if (::poll(&entry, 1, 100) <= 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      continue;
    }
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      continue;
    }
    std::string query;
    char buffer[512];
    // A query split over several packets is gathered until CR LF arrives. A client that closes
    // first ends the loop with whatever was read, and that partial text is still recorded.
    while (query.find("\r\n") == std::string::npos) {
      const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      query.append(buffer, static_cast<size_t>(count));
    }
    std::string reply;
    {
      std::lock_guard lock(mutex_);
      queries_.push_back(query);
      if (!answers_.empty()) {
        reply = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    size_t sent = 0;
    while (sent < reply.size()) {
      const ssize_t count = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) break;
      sent += static_cast<size_t>(count);
    }
    ::close(connection);
  }
}

}  // namespace optimization_tests
