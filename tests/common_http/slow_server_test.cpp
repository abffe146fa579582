// Servers that accept and then never answer, or drip their answer: the client ends the exchange.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/http/generic_http_client.h"

namespace {

using common::GenericHTTPClient;

// A server on 127.0.0.1 that reads each request's head and then sends nothing at all, or a status
// line and one byte of a long body at a time, a pause between them, until the client goes.
class SlowServer {
 public:
  enum class Manner { Silent, Dripping };

  explicit SlowServer(Manner manner) : manner_(manner) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 4) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("slow server: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~SlowServer() {
    stopping_ = true;
    thread_.join();
    close(listenFd_);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/form.php"; }

 private:
  // Waits for the descriptor to be readable, a tenth of a second at a time, while not stopping.
  bool Readable(int fd) {
    while (!stopping_) {
      pollfd watched{fd, POLLIN, 0};
      if (poll(&watched, 1, 100) > 0) return true;
    }
    return false;
  }

  void Run() {
    if (!Readable(listenFd_)) return;
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && Readable(fd)) {
      const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      head.append(buffer, static_cast<size_t>(count));
    }
    if (manner_ == Manner::Dripping) {
      const std::string start = "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n";
      bool open = send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0;
      while (open && !stopping_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        open = send(fd, "x", 1, MSG_NOSIGNAL) == 1;
      }
    } else {
      // Holds the connection open until the client leaves or the test ends.
      while (!stopping_) {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, 100) > 0 && recv(fd, buffer, sizeof buffer, 0) <= 0) break;
      }
    }
    close(fd);
  }

  Manner manner_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(GenericHTTPClientLimits, AServerThatNeverAnswersOrDripsCannotHoldTheCaller) {
  setenv("no_proxy", "127.0.0.1", 1);
  struct Case {
    const char* what;
    SlowServer::Manner manner;
    std::chrono::seconds transfer, exchange;
  };
  const Case cases[] = {
      // Nothing moves: the transfer time-out ends it.
      {"silent", SlowServer::Manner::Silent, std::chrono::seconds(1), GenericHTTPClient::kDefaultExchangeTimeout},
      // A byte now and then keeps the transfer time-out away; the exchange time-out ends it.
      {"dripping", SlowServer::Manner::Dripping, GenericHTTPClient::kDefaultTransferTimeout, std::chrono::seconds(2)},
  };
  for (const Case& c : cases) {
    SlowServer server(c.manner);
    GenericHTTPClient client;
    client.AddField("QUESTION", "why");
    client.SetTransferTimeout(c.transfer);
    client.SetExchangeTimeout(c.exchange);
    EXPECT_FALSE(client.Send(server.Url(), GenericHTTPClient::PostMultipart, "TESKAR UpLoader")) << c.what;
    EXPECT_EQ(client.LastError(), CURLE_OPERATION_TIMEDOUT) << c.what << ": " << client.LastErrorText();
  }
}

TEST(GenericHTTPClientLimits, EveryExchangeHasLimitsUnlessTheCallerSetsOthers) {
  EXPECT_GT(GenericHTTPClient::kDefaultTransferTimeout.count(), 0);
  EXPECT_GT(GenericHTTPClient::kDefaultExchangeTimeout, GenericHTTPClient::kDefaultTransferTimeout);
}

}  // namespace
