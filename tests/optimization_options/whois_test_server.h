#pragma once
// A real whois server on 127.0.0.1 for the network check's tests: it listens on an ephemeral port,
// serves one connection at a time on its own thread, reads the query line (up to CR LF), records it
// and sends the next scripted answer, then closes. With no scripted answer left it closes at once.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace optimization_tests {

class WhoisTestServer {
 public:
  WhoisTestServer();
  ~WhoisTestServer();
  WhoisTestServer(const WhoisTestServer&) = delete;
  WhoisTestServer& operator=(const WhoisTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The answer to the next query ("" closes without a byte).
  void answer(std::string text);
  // Every query as received, CR LF included.
  std::vector<std::string> queries() const;

 private:
  void serve();

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::deque<std::string> answers_;
  std::vector<std::string> queries_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace optimization_tests
