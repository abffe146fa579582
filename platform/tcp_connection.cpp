/*
 * Wraps a non-blocking IPv4 TCP socket in a move-only owner. connect turns the text into an
 * address, starts the connection and waits on poll up to the timeout, while send and receive retry
 * on EINTR and wait again with the same timeout on EAGAIN. The descriptor is closed by close or
 * the destructor, and a moved-from object holds -1.
 */
#include "platform/tcp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <utility>

namespace platform {

namespace {

// Waits for the socket to be ready for the events; false on a timeout or an error.
bool waitFor(int socket, short events, int timeoutMs) {
  pollfd entry{socket, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeoutMs);
    // A signal restarts the wait with the whole timeout again.
    if (ready < 0 && errno == EINTR) continue;
    // POLLHUP counts as ready, so a failed connect or a closed peer is reported by the caller's
    // next call rather than as a timeout.
    return ready > 0 && (entry.revents & (events | POLLHUP));
  }
}

// A host name as DNS spells one: dot-separated labels of letters, digits and hyphens, none empty,
// longer than 63 characters or starting or ending with a hyphen. Anything else is never looked up.
bool isHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  size_t labelStart = 0;
  // The loop runs one past the end so the last label is checked too: "a..b" and "host." both fail
  // on an empty label.
  for (size_t at = 0; at <= name.size(); ++at) {
    if (at < name.size() && name[at] != '.') {
      const char c = name[at];
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
      continue;
    }
    const std::string_view label = name.substr(labelStart, at - labelStart);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    labelStart = at + 1;
  }
  return true;
}

std::optional<in_addr> ipv4AddressOf(std::string_view server) {
  in_addr address{};
  const std::string text(server);
  // A numeric address is taken as it is and never looked up.
  if (::inet_pton(AF_INET, text.c_str(), &address) == 1) return address;
  if (!isHostName(server)) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  // ai_family AF_INET makes ai_addr a sockaddr_in, and only the first answer is used.
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return address;
}

}  // namespace

TcpConnection::~TcpConnection() { close(); }

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), timeoutMs_(other.timeoutMs_) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    close();
    socket_ = std::exchange(other.socket_, -1);
    timeoutMs_ = other.timeoutMs_;
  }
  return *this;
}

std::optional<TcpConnection> TcpConnection::connect(std::string_view address, std::uint16_t port, int timeoutMs) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  const auto serverAddress = ipv4AddressOf(address);
  if (!serverAddress) return std::nullopt;
  server.sin_addr = *serverAddress;
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return std::nullopt;
  // The socket is owned before connecting, so every failing return below closes it through the
  // destructor.
  TcpConnection connection(socket, timeoutMs);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    if (errno != EINPROGRESS || !waitFor(socket, POLLOUT, timeoutMs)) return std::nullopt;
    int error = 0;
    socklen_t length = sizeof error;
    // Becoming writable only means the attempt ended; SO_ERROR tells whether it was refused.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return std::nullopt;
  }
  return connection;
}

bool TcpConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (socket_ < 0) return false;
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; the failure comes back as -1
    // instead.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(socket_, POLLOUT, timeoutMs_)) continue;
      return false;
    }
    // A partial send leaves the rest for the next round.
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

std::optional<size_t> TcpConnection::receive(void* buffer, size_t size) {
  if (socket_ < 0) return std::nullopt;
  for (;;) {
    const ssize_t count = ::recv(socket_, buffer, size, 0);
    if (count >= 0) return static_cast<size_t>(count);
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(socket_, POLLIN, timeoutMs_)) continue;
    return std::nullopt;
  }
}

void TcpConnection::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

}  // namespace platform
