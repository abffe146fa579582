/*
 * Runs a loopback HTTP server that records every request and answers it from a fixed table of
 * targets. FormServer owns a State holding the settings, io_context, acceptor, signal set and
 * record counter. Run queues the accept loop and blocks in io.run until Stop. Each accepted
 * connection becomes a Session, kept alive only by the shared pointers its pending handlers
 * capture. The session reads until the head and the announced body are in, the client closes, or a
 * limit is passed. It then writes two numbered files through State::Record and, unless stalling,
 * sends an HTTP/1.0 answer and drains the client before closing.
 */
#include "tools/teskarun-form-server/form_server.h"

#include <array>
#include <utility>  // before asio, whose coroutine support uses std::exchange

#include <boost/asio.hpp>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/windows_path.h"

namespace formserver {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
// This is the size of each session's read buffer; a request may arrive over many such blocks.
constexpr size_t kReadBlock = 16384;
// A head longer than this is not a form post.
constexpr size_t kHeadLimit = 64 * 1024;
// After the answer the client's remaining bytes are read until it closes, but no longer than this.
constexpr int kDrainSeconds = 5;
// The blanks around a header's name and value.
constexpr std::string_view kHeaderBlanks = " \t";

// Headers are kept in arrival order with duplicates; Header returns the first one whose name
// matches without case.
struct RequestHead {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string> Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (platform::equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
  }
};

// Expects the head up to and including its last header line's CRLF. A request line without two
// spaces leaves method, target and version empty, but the headers are still read.
RequestHead ParseHead(std::string_view head) {
  RequestHead parsed;
  size_t lineEnd = head.find(kLineEnd);
  const std::string_view requestLine = head.substr(0, lineEnd);
  // Splitting at the first and last space keeps a target with spaces whole: "POST /up load
  // HTTP/1.1" gives the target "/up load".
  const size_t first = requestLine.find(' '), last = requestLine.rfind(' ');
  if (first != std::string_view::npos && last > first) {
    parsed.method = requestLine.substr(0, first);
    parsed.target = requestLine.substr(first + 1, last - first - 1);
    parsed.version = requestLine.substr(last + 1);
  }
  while (lineEnd != std::string_view::npos) {
    const size_t start = lineEnd + kLineEnd.size();
    lineEnd = head.find(kLineEnd, start);
    const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
    // An empty line ends the headers, so nothing after a blank line is parsed.
    if (line.empty()) break;
    const size_t colon = line.find(':');
    // Lines without a colon are skipped; only the first colon splits, so a value may itself hold
    // colons.
    if (colon != std::string_view::npos)
      parsed.headers.emplace_back(platform::trimmed(line.substr(0, colon), kHeaderBlanks),
                                  platform::trimmed(line.substr(colon + 1), kHeaderBlanks));
  }
  return parsed;
}

// Bytes a summary line may not hold as they are (line breaks and other controls) as \xNN.
std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Control bytes and DEL become \xNN, so a CR LF inside a target cannot split a summary line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

// Six zero-padded digits make the names sort in order: 7 gives "000007.txt", and numbers past
// 999999 simply get longer.
std::string RecordName(unsigned number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%06u.%s", number, extension);
  return name;
}

struct Answer {
  int status = 200;
  const char* reason = "OK";
  std::string body;
};

}  // namespace

// Walks the body one delimiter at a time. After each delimiter comes either "--", which returns
// the parts so far, or CRLF, the part's headers up to a blank line, and content up to the next
// CRLF plus delimiter. Any other layout gives nullopt rather than a partial list. That includes an
// empty boundary, a body not starting with the delimiter, and a missing closing delimiter.
std::optional<std::vector<FormPart>> ParseMultipart(std::string_view body, std::string_view boundary) {
  if (boundary.empty()) return std::nullopt;
  const std::string delimiter = "--" + std::string(boundary);
  const std::string between = std::string(kLineEnd) + delimiter;
  if (!body.starts_with(delimiter)) return std::nullopt;
  std::vector<FormPart> parts;
  size_t at = delimiter.size();
  while (true) {
    if (body.substr(at).starts_with("--")) return parts;  // the closing delimiter
    if (!body.substr(at).starts_with(kLineEnd)) return std::nullopt;
    at += kLineEnd.size();
    const size_t headersEnd = body.find(kHeadEnd, at);
    if (headersEnd == std::string_view::npos) return std::nullopt;
    // A placeholder request line lets ParseHead read the part's headers; the +2 keeps the last
    // header's CRLF.
    const RequestHead headers = ParseHead(std::string("X / X\r\n") + std::string(body.substr(at, headersEnd - at + 2)));
    const size_t contentStart = headersEnd + kHeadEnd.size();
    // The CRLF before the next delimiter belongs to the delimiter, not to the content.
    const size_t contentEnd = body.find(between, contentStart);
    if (contentEnd == std::string_view::npos) return std::nullopt;
    FormPart part;
    const std::string disposition = headers.Header("Content-Disposition").value_or("");
    // Finds key=" and returns the text up to the next quote; with no closing quote, find gives
    // npos and substr takes the rest.
    const auto quoted = [&](std::string_view key) -> std::optional<std::string> {
      const size_t start = disposition.find(std::string(key) + "=\"");
      if (start == std::string::npos) return std::nullopt;
      const size_t valueStart = start + key.size() + 2;
      return disposition.substr(valueStart, disposition.find('"', valueStart) - valueStart);
    };
    // "; name" is tried first because a bare name=" would match inside filename=: in form-data;
    // filename="a"; name="f" it would yield a.
    part.name = quoted("; name").value_or(quoted("name").value_or(""));
    part.filename = quoted("filename");
    part.content = body.substr(contentStart, contentEnd - contentStart);
    parts.push_back(std::move(part));
    at = contentEnd + between.size();
  }
}

// Takes what follows boundary= up to the next ';', then trims blanks and one pair of surrounding
// quotes. For example, multipart/form-data; boundary="xyz"; charset=x gives xyz. Without the
// parameter it returns an empty string, which ParseMultipart rejects.
std::string BoundaryOf(std::string_view contentType) {
  const size_t at = platform::findIgnoringCase(contentType, "boundary=");
  if (at == std::string_view::npos) return "";
  std::string_view boundary = contentType.substr(at + 9);
  boundary = boundary.substr(0, boundary.find(';'));
  boundary = platform::trimmed(boundary, kHeaderBlanks);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  return std::string(boundary);
}

std::string PathOfUrl(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t pathStart = url.find('/', hostStart);
  if (pathStart == std::string_view::npos) return "/";
  std::string_view path = url.substr(pathStart);
  return std::string(path.substr(0, path.find_first_of("?#")));
}

struct FormServer::State {
  explicit State(ServerSettings given) : settings(std::move(given)), acceptor(io), signals(io) {}

  void Accept();
  // Writes the two records of a request; the number they got.
  unsigned Record(const std::string& raw, const RequestHead& head, size_t bodyStart, const std::string& answerLine);
  Answer AnswerFor(const RequestHead& head, bool overLimit) const;

  ServerSettings settings;
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  // Starts at 1 and rises by one per record, for the life of this server.
  unsigned nextRecord = 1;
};

namespace {

// Destroyed, with its socket, once no pending read, write or wait still holds shared_from_this.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, FormServer::State& state)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), state_(state) {}

  void Start() { Read(); }

 private:
  void Read() {
    // Each read is guarded by the stall timer; if the timer fires first it closes the socket, and
    // the pending read then completes with an error.
    Arm(state_.settings.stallSeconds);
    socket_.async_read_some(asio::buffer(block_),
                            [self = shared_from_this()](boost::system::error_code error, size_t count) {
                              // Cancelling makes the timer's handler see an error, so the socket
                              // is not closed.
                              self->timer_.cancel();
                              self->Received(error, count);
                            });
  }

  void Arm(int seconds) {
    // In stall mode, once the request is recorded, no timer is armed, so the connection lasts
    // until the client drops it.
    if (state_.settings.stall && answered_) return;  // a stalled connection waits for the client alone
    timer_.expires_after(std::chrono::seconds(seconds));
    timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
      if (!error) self->socket_.close();
    });
  }

  void Received(boost::system::error_code error, size_t count) {
    if (answered_) {  // draining or stalled: the request is already recorded
      if (error)
        socket_.close();
      else
        Read();
      return;
    }
    if (error) {
      // The client closed (or the connection failed): what came is the request, and nobody is left
      // to answer.
      socket_.close();
      // A connection closed before sending any byte leaves no record.
      if (!raw_.empty()) Complete(false);
      return;
    }
    raw_.append(block_.data(), count);
    if (headEnd_ == std::string::npos) {
      headEnd_ = raw_.find(kHeadEnd);
      if (headEnd_ == std::string::npos) {
        // A head still unterminated after 64 KiB is recorded with an empty parse and answered 413.
        if (raw_.size() > kHeadLimit) return Complete(true);
        return Read();
      }
      head_ = ParseHead(std::string_view(raw_).substr(0, headEnd_ + kLineEnd.size()));
      const std::optional<std::string> length = head_.Header("Content-Length");
      if (length) {
        size_t value = 0;
        // from_chars leaves value at 0 when the text does not start with digits, so a malformed
        // Content-Length means an empty body; "12abc" reads as 12.
        std::from_chars(length->data(), length->data() + length->size(), value);
        bodyLength_ = value;
      } else if (head_.method == "GET" || head_.method == "HEAD") {
        bodyLength_ = 0;
      }
    }
    const size_t bodyStart = headEnd_ + kHeadEnd.size();
    const size_t received = raw_.size() - bodyStart;
    // An announced length over the limit is refused before its body arrives, not only once the
    // bytes pile up.
    if (received > state_.settings.bodyLimit || (bodyLength_ && *bodyLength_ > state_.settings.bodyLimit))
      return Complete(true);
    if (bodyLength_ && received >= *bodyLength_) return Complete(false);
    Read();  // more body, or a body that ends when the client closes its side
  }

  void Complete(bool overLimit) {
    answered_ = true;
    const size_t bodyStart = headEnd_ == std::string::npos ? raw_.size() : headEnd_ + kHeadEnd.size();
    // Bytes past the announced body are cut from the record: with Content-Length 5 and 8 body
    // bytes received, 3 are dropped.
    if (bodyLength_ && raw_.size() > bodyStart + *bodyLength_) raw_.resize(bodyStart + *bodyLength_);
    if (state_.settings.stall) {
      state_.Record(raw_, head_, bodyStart, "none (the connection is held open)");
      // Reading on lets the client's close be noticed; Received then only reads again or closes.
      if (socket_.is_open()) Read();
      return;
    }
    const Answer answer = state_.AnswerFor(head_, overLimit);
    state_.Record(raw_, head_, bodyStart, std::to_string(answer.status) + " \"" + Printable(answer.body) + "\"");
    // When the client already went away, the answer is recorded but not sent.
    if (!socket_.is_open()) return;
    // reply_ is a member because async_write needs its buffer to outlive this call.
    reply_ = "HTTP/1.0 " + std::to_string(answer.status) + " " + answer.reason +
             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(answer.body.size()) +
             "\r\nConnection: close\r\n\r\n" + answer.body;
    asio::async_write(
        socket_, asio::buffer(reply_), [self = shared_from_this()](boost::system::error_code error, size_t) {
          if (error) return self->socket_.close();
          // Our side ends here; the client's last bytes are read so that closing does not reset a reply
          // it has not read yet.
          boost::system::error_code ignored;
          self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
          self->Arm(kDrainSeconds);
          // Whatever this last read brings (data, end or error), the socket is closed; the drain
          // timer bounds the wait.
          self->socket_.async_read_some(asio::buffer(self->block_), [self](boost::system::error_code, size_t) {
            self->timer_.cancel();
            self->socket_.close();
          });
        });
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  FormServer::State& state_;
  std::array<char, kReadBlock> block_{};
  std::string raw_;
  size_t headEnd_ = std::string::npos;
  RequestHead head_;
  std::optional<size_t> bodyLength_;
  bool answered_ = false;
  std::string reply_;
};

}  // namespace

void FormServer::State::Accept() {
  acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    // operation_aborted ends the loop; any other error skips that connection and accepting goes
    // on.
    if (error == asio::error::operation_aborted) return;
    if (!error) std::make_shared<Session>(std::move(socket), *this)->Start();
    Accept();
  });
}

Answer FormServer::State::AnswerFor(const RequestHead& head, bool overLimit) const {
  if (overLimit) return {413, "Request Entity Too Large", ""};
  // The query is cut before the lookup: "/post?x=1" is looked up as "/post".
  const auto found = settings.answers.find(head.target.substr(0, head.target.find('?')));
  if (found == settings.answers.end()) return {404, "Not Found", ""};
  return {200, "OK", found->second};
}

unsigned FormServer::State::Record(const std::string& raw, const RequestHead& head, size_t bodyStart,
                                   const std::string& answerLine) {
  const unsigned number = nextRecord++;
  std::string summary = Printable(head.method + " " + head.target + " " + head.version) + "\n";
  const std::string body = raw.substr(std::min(bodyStart, raw.size()));
  const std::string boundary = BoundaryOf(head.Header("Content-Type").value_or(""));
  // Multipart bodies are summarised part by part; any other body, or one that does not parse, by
  // size only.
  if (const auto parts = ParseMultipart(body, boundary)) {
    for (size_t index = 0; index < parts->size(); ++index) {
      const FormPart& part = (*parts)[index];
      summary += "part " + std::to_string(index + 1) + ": \"" + Printable(part.name) + "\"";
      if (part.filename) summary += " file \"" + Printable(*part.filename) + "\"";
      summary += " (" + std::to_string(part.content.size()) + " bytes)\n";
    }
  } else {
    summary += "body: " + std::to_string(body.size()) + " bytes\n";
  }
  summary += "answer: " + answerLine + "\n";
  const std::string& folder = settings.recordFolder;
  // The raw bytes first: a reader that sees the summary finds the request beside it.
  platform::writeWholeFile(platform::joinPath(folder, RecordName(number, "request")), raw);
  platform::writeWholeFile(platform::joinPath(folder, RecordName(number, "txt")), summary);
  return number;
}

FormServer::FormServer(ServerSettings settings) : state_(std::make_unique<State>(std::move(settings))) {
  if (!platform::directoryExists(state_->settings.recordFolder))
    throw std::runtime_error("no folder " + state_->settings.recordFolder + " to record the requests in");
  try {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), state_->settings.port);
    state_->acceptor.open(endpoint.protocol());
    // reuse_address lets a restarted server bind while old connections linger in TIME_WAIT.
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
  } catch (const boost::system::system_error& failure) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(state_->settings.port) + ": " +
                             failure.what());
  }
}

FormServer::~FormServer() = default;

uint16_t FormServer::Port() const { return state_->acceptor.local_endpoint().port(); }

// Accept must be queued before io.run, or run would find no work and return at once. Run then
// blocks until Stop, or until SIGINT or SIGTERM when watchSignals is set.
void FormServer::Run(bool watchSignals) {
  if (watchSignals) {
    state_->signals.add(SIGINT);
    state_->signals.add(SIGTERM);
    state_->signals.async_wait([this](boost::system::error_code error, int) {
      if (!error) Stop();
    });
  }
  state_->Accept();
  state_->io.run();
}

// Stopping the io_context makes Run return; pending handlers are not run, and the acceptor stays
// open.
void FormServer::Stop() { state_->io.stop(); }

}  // namespace formserver
