#pragma once
// A TCP stream connection to an IPv4 server, as Winsock's connect, send, recv and closesocket give
// it. Every wait is bounded, so a silent server never holds the caller for ever.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

class TcpConnection {
 public:
  // How long connect waits for the server, and how long a receive waits for the next bytes.
  static constexpr int kDefaultTimeoutMs = 10000;

  TcpConnection() = default;
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Connects to the server at the port: a dotted-decimal IPv4 address, or a host name looked up to
  // its first IPv4 address (as gethostbyname would). nullopt when the text is neither (a name is
  // letters, digits and hyphens in dot-separated labels), the name is not found, the server
  // refuses, or it does not answer within timeoutMs.
  static std::optional<TcpConnection> connect(std::string_view address, std::uint16_t port,
                                              int timeoutMs = kDefaultTimeoutMs);

  bool isOpen() const { return socket_ >= 0; }
  // Sends every byte; false when the connection failed.
  bool send(std::string_view bytes);
  // Receives up to size bytes: the count (0 when the server closed the connection), nullopt on an
  // error or when nothing came within the timeout.
  std::optional<size_t> receive(void* buffer, size_t size);
  void close();

 private:
  explicit TcpConnection(int socket, int timeoutMs) : socket_(socket), timeoutMs_(timeoutMs) {}
  int socket_ = -1;
  int timeoutMs_ = kDefaultTimeoutMs;
};

}  // namespace platform
