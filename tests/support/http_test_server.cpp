#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/windows_path.h"
#include "tests/support/scratch_folder.h"

namespace testsupport {
namespace {

// A client that stalls may not hang the suite: a connection that sends or takes nothing for this long
// is given up.
constexpr int kStallSeconds = 30;
// After the answer, the client's remaining bytes are read until it closes (so closing does not reset
// the connection under a reply the client has not read yet), but no longer than this.
constexpr int kDrainSeconds = 5;
// The blank line that ends a request head.
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Sets timeouts on both directions, so a blocked recv or send returns after the given number of
// seconds. Failures are ignored.
void setTimeouts(int fd, int seconds) {
  timeval timeout{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Strips only spaces and tabs from both ends.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Lets unique_ptr free each OpenSSL object with its matching free function.
template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* object) const { Free(object); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePointer = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using ContextPointer = std::unique_ptr<SSL_CTX, OpenSslDeleter<SSL_CTX, SSL_CTX_free>>;

// Throws on failure. During setUpTls this aborts the constructor.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server TLS set-up failed: ") + what);
}

// The certificate is set as both issuer and subject of the context, since it signs itself. The
// extension is freed once added.
void addExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "certificate extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A self-signed certificate valid for the loopback address and "localhost" for one day.
CertificatePointer makeSelfSignedCertificate(EVP_PKEY* key) {
  // Version value 2 means an X.509 v3 certificate. The serial is the current time in seconds, and
  // validity runs from one hour before now to 24 hours after.
  CertificatePointer certificate(X509_new());
  check(certificate != nullptr, "X509_new");
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), static_cast<long>(std::time(nullptr)));
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  // CA:TRUE lets the same PEM file act as the trust anchor that caFile() hands to clients.
  addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate.get(), NID_subject_key_identifier, "hash");
  addExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  check(X509_sign(certificate.get(), key, EVP_sha256()) > 0, "X509_sign");
  return certificate;
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  // Connection owns the SSL object but not the socket; run closes the fd after serve returns.
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
  }

  // Up to size bytes; 0 at the end of the stream or on any failure.
  size_t receive(char* buffer, size_t size) {
    // Read errors and the end of the stream both return 0, so callers stop reading in either case.
    if (ssl_) {
      const int count = SSL_read(ssl_, buffer, static_cast<int>(size));
      return count > 0 ? static_cast<size_t>(count) : 0;
    }
    const ssize_t count = recv(fd_, buffer, size, 0);
    return count > 0 ? static_cast<size_t>(count) : 0;
  }

  // Writes in pieces of at most 65536 bytes and loops over partial writes. Any failed write
  // returns false. Plain sends use MSG_NOSIGNAL, so a closed peer gives an error instead of
  // SIGPIPE.
  bool sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t piece = std::min<size_t>(bytes.size(), 1 << 16);
      long sent =
          ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(piece)) : send(fd_, bytes.data(), piece, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // Ends our side cleanly and waits briefly for the client to close its side.
  void finish() {
    // The write side is shut down first so the client sees the end of the reply. The remaining
    // input is then drained for up to kDrainSeconds.
    if (ssl_) SSL_shutdown(ssl_);
    shutdown(fd_, SHUT_WR);
    setTimeouts(fd_, kDrainSeconds);
    char buffer[4096];
    while (recv(fd_, buffer, sizeof buffer, 0) > 0) {}
  }

 private:
  int fd_;
  SSL* ssl_;
};

// For these methods, a request without Content-Length is read until the client closes. Other
// methods without it are given an empty body.
bool hasBodyWithoutLength(const RecordedRequest& request) {
  return request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
}

// Fills method, target, version and header lines from the head (up to the empty line).
void parseHead(std::string_view head, RecordedRequest& request) {
  // The request line is split at its first and last spaces, so "GET /a b HTTP/1.1" gives target
  // "/a b". With fewer than two spaces, method, target and version stay empty.
  size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const size_t firstSpace = requestLine.find(' ');
  const size_t lastSpace = requestLine.rfind(' ');
  if (firstSpace != std::string_view::npos && lastSpace > firstSpace) {
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    request.version = requestLine.substr(lastSpace + 1);
  }
  // Header lines are collected until an empty line or the end of the head.
  while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size()) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
    if (line.empty()) break;
    request.headerLines.emplace_back(line);
  }
}

// Reads one request: the head, then the body by Content-Length, or to the client's close.
RecordedRequest readRequest(Connection& connection) {
  RecordedRequest request;
  char buffer[16384];
  size_t headEnd = std::string::npos;
  // Receives until the blank line appears. If the stream ends first, the partial head is parsed
  // and the body is left empty.
  while ((headEnd = request.raw.find(kHeadEnd)) == std::string::npos) {
    const size_t count = connection.receive(buffer, sizeof buffer);
    if (count == 0) {
      parseHead(request.raw, request);
      return request;
    }
    request.raw.append(buffer, count);
  }
  // The head passed on keeps the last header line's CRLF, so the header loop can find that line's
  // end.
  parseHead(std::string_view(request.raw).substr(0, headEnd + 2), request);
  const size_t bodyStart = headEnd + kHeadEnd.size();
  // Sends 100 Continue only to HTTP/1.1 clients that ask for it, before reading the body.
  if (platform::asciiLowered(request.header("Expect")) == "100-continue" && request.version == "HTTP/1.1")
    connection.sendAll("HTTP/1.1 100 Continue\r\n\r\n");

  const bool toClose = !request.hasHeader("Content-Length") && hasBodyWithoutLength(request);
  // The "0" prefix makes a missing or empty value parse as 0. npos makes the loop read until the
  // client closes.
  const size_t bodyLength = toClose ? std::string::npos : std::stoull("0" + request.header("Content-Length"));
  while (request.raw.size() - bodyStart < bodyLength) {
    const size_t count = connection.receive(buffer, sizeof buffer);
    if (count == 0) break;
    request.raw.append(buffer, count);
  }
  // Extra bytes beyond Content-Length stay in raw but not in body.
  request.body = request.raw.substr(bodyStart, bodyLength);
  return request;
}

// Builds the head only; the body is sent separately. It always says HTTP/1.0 and Connection:
// close. Content-Length counts body only, never the pieces from moreBody.
std::string replyBytes(const HttpReply& reply) {
  std::string bytes = "HTTP/1.0 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const std::string& line : reply.headers) bytes += line + "\r\n";
  if (reply.sendContentLength) bytes += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  bytes += "Connection: close\r\n\r\n";
  return bytes;
}

}  // namespace

// Matches names without regard to case and returns the first match's trimmed value. An absent
// header and an empty one both give "", which is why hasHeader exists.
std::string RecordedRequest::header(std::string_view name) const {
  const std::string wanted = platform::asciiLowered(name);
  for (const std::string& line : headerLines) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos &&
        platform::asciiLowered(trimmed(std::string_view(line).substr(0, colon))) == wanted)
      return std::string(trimmed(std::string_view(line).substr(colon + 1)));
  }
  return "";
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  const std::string wanted = platform::asciiLowered(name);
  return std::any_of(headerLines.begin(), headerLines.end(), [&](const std::string& line) {
    const size_t colon = line.find(':');
    return colon != std::string::npos &&
           platform::asciiLowered(trimmed(std::string_view(line).substr(0, colon))) == wanted;
  });
}

// tls, listenFd, wakePipe, port, certificateFolder and tlsContext are set before the thread starts
// and are not changed afterwards.
struct HttpTestServer::State {
  bool tls = false;
  int listenFd = -1;
  int wakePipe[2] = {-1, -1};
  uint16_t port = 0;
  std::unique_ptr<ScratchFolder> certificateFolder;  // holds the certificate of a TLS server
  ContextPointer tlsContext;
  std::thread thread;

  mutable std::mutex mutex;  // guards everything below
  std::map<std::string, HttpReply> replies;
  std::function<HttpReply(const RecordedRequest&)> handler;
  std::vector<RecordedRequest> requests;
  // The connection being served, so the destructor can shut it down and unblock a read.
  int activeFd = -1;
  bool stopping = false;

  void setUpTls();
  void run();
  void serve(int fd);
  HttpReply replyFor(const RecordedRequest& request);
};

// Generates a P-256 key, writes the self-signed certificate as PEM into a scratch folder for
// caFile(), and loads the certificate and key into the server context.
void HttpTestServer::State::setUpTls() {
  KeyPointer key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  CertificatePointer certificate = makeSelfSignedCertificate(key.get());

  certificateFolder = std::make_unique<ScratchFolder>();
  const std::filesystem::path pemPath = *certificateFolder / "server.pem";
  FILE* pem = std::fopen(pemPath.c_str(), "w");
  check(pem != nullptr, "writing the certificate");
  const bool written = PEM_write_X509(pem, certificate.get()) == 1;
  std::fclose(pem);
  check(written, "PEM_write_X509");

  tlsContext.reset(SSL_CTX_new(TLS_server_method()));
  check(tlsContext != nullptr, "SSL_CTX_new");
  check(SSL_CTX_use_certificate(tlsContext.get(), certificate.get()) == 1, "SSL_CTX_use_certificate");
  check(SSL_CTX_use_PrivateKey(tlsContext.get(), key.get()) == 1, "SSL_CTX_use_PrivateKey");
}

// A handler, if set, takes precedence over the path table. The table is keyed by target without
// its query: "/a?x=1" looks up "/a", and an unknown path gets 404. The handler is copied under the
// lock and called outside it, so it may call answer or requests without deadlocking.
HttpReply HttpTestServer::State::replyFor(const RecordedRequest& request) {
  std::function<HttpReply(const RecordedRequest&)> currentHandler;
  {
    std::lock_guard lock(mutex);
    if (!handler) {
      const auto found = replies.find(request.target.substr(0, request.target.find('?')));
      if (found != replies.end()) return found->second;
      return HttpReply{.status = 404, .reason = "Not Found"};
    }
    currentHandler = handler;
  }
  return currentHandler(request);
}

// A failed TLS handshake returns without recording anything. The request is recorded before the
// reply is chosen, so requests() lists it even when the reply is closeWithoutAnswer.
void HttpTestServer::State::serve(int fd) {
  setTimeouts(fd, kStallSeconds);
  SSL* ssl = nullptr;
  if (tls) {
    ssl = SSL_new(tlsContext.get());
    SSL_set_fd(ssl, fd);
  }
  Connection connection(fd, ssl);
  if (ssl && SSL_accept(ssl) != 1) return;  // e.g. a plain-HTTP client: nothing to record

  RecordedRequest request = readRequest(connection);
  {
    std::lock_guard lock(mutex);
    requests.push_back(request);
  }
  const HttpReply reply = replyFor(request);
  if (reply.closeWithoutAnswer) return;
  if (!connection.sendAll(replyBytes(reply)) || !connection.sendAll(reply.body)) return;
  // moreBody is called until it returns an empty piece. stopping is checked between pieces, so a
  // destructor running meanwhile ends the stream.
  if (reply.moreBody) {
    for (std::string piece = reply.moreBody(); !piece.empty(); piece = reply.moreBody()) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
      }
      if (!connection.sendAll(piece)) return;
    }
  }
  connection.finish();
}

// Blocks in poll with no timeout. EINTR retries; any other poll error ends the loop. Connections
// are served one after another on this thread.
void HttpTestServer::State::run() {
  while (true) {
    pollfd watched[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A readable wake pipe means the destructor wants the loop to end.
    if (watched[1].revents) return;
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex);
      // A connection accepted after the stop was requested is closed unserved.
      if (stopping) {
        close(fd);
        return;
      }
      activeFd = fd;
    }
    serve(fd);
    {
      std::lock_guard lock(mutex);
      activeFd = -1;
    }
    close(fd);
  }
}

HttpTestServer::HttpTestServer(Tls tls) : state_(std::make_unique<State>()) {
  // A client that drops the connection while a large reply is written must not end the test
  // process: OpenSSL writes to the socket without MSG_NOSIGNAL.
  std::signal(SIGPIPE, SIG_IGN);
  state_->tls = tls == Tls::On;
  if (state_->tls) state_->setUpTls();

  // Port 0 makes the kernel choose a free port, which getsockname then reads back.
  state_->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state_->listenFd < 0) throw std::runtime_error("test server: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(state_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(state_->listenFd, 16) != 0 ||
      getsockname(state_->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(state_->listenFd);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  state_->port = ntohs(address.sin_port);
  // On failure, the listening socket is closed before throwing. A TLS set-up failure has already
  // thrown before the socket exists.
  if (pipe2(state_->wakePipe, O_CLOEXEC) != 0) {
    close(state_->listenFd);
    throw std::runtime_error("test server: pipe failed");
  }
  // The thread keeps a raw State pointer. That is sound because the destructor joins the thread
  // before state_ is freed.
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

// The order matters: stopping and the shutdown under the lock, then the wake byte, then join, and
// only then are the descriptors closed.
HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    if (state_->activeFd >= 0) shutdown(state_->activeFd, SHUT_RDWR);  // unblocks a waiting read
  }
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = write(state_->wakePipe[1], &wake, 1);
  state_->thread.join();
  close(state_->listenFd);
  close(state_->wakePipe[0]);
  close(state_->wakePipe[1]);
}

uint16_t HttpTestServer::port() const { return state_->port; }

std::string HttpTestServer::url(std::string_view path) const {
  return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port) +
         std::string(path);
}

// An empty path when TLS is off.
std::filesystem::path HttpTestServer::caFile() const {
  return state_->tls ? *state_->certificateFolder / "server.pem" : std::filesystem::path();
}

// Replaces any earlier reply for the same path. The table is used only while no handler is set.
void HttpTestServer::answer(const std::string& path, HttpReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->replies[path] = std::move(reply);
}

void HttpTestServer::answerWith(std::function<HttpReply(const RecordedRequest&)> handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

// Returns a copy taken under the lock, so the caller can read it while the server keeps recording.
std::vector<RecordedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace testsupport
