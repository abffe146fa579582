/*
 * Serves one folder over HTTP with Boost.Beast, on one io_context run by one thread. The
 * constructor tries the signing key, binds and listens, then settles the base URL; Run arms an
 * accept loop that hands each connection to a Session and runs the context until Stop. A Session
 * reads one request that has only a header and chooses a reply: the version list, its signature, a
 * file below the folder, or a short text error. It logs the request with its status and writes the
 * reply block by block, then shuts its sending side. State is owned by the service and shared by
 * reference with every Session, and each Session keeps itself alive through the handlers that
 * capture it.
 */
#include "tools/teskarun-update-server/http_service.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <stdexcept>

#include "platform/files.h"
#include "refresher/update/update.h"
#include "tools/teskarun-update-server/update_folder.h"

namespace updateserver {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kSignatureSuffix = ".sig";
// A request is a GET line and a few headers: anything larger is not one.
constexpr size_t kRequestLimit = 16 * 1024;
// Applied before the read and again before each written block, so it limits idle time, not the
// length of the whole exchange.
constexpr auto kIdleLimit = std::chrono::seconds(60);

// The path of a request target, also when the target is a whole URL ("http://host/path").
std::string TargetPath(std::string_view target) {
  if (target.starts_with("/")) return std::string(target);
  const size_t scheme = target.find("://");
  if (scheme == std::string_view::npos) return "/";
  const size_t path = target.find('/', scheme + 3);
  return path == std::string_view::npos ? "/" : std::string(target.substr(path));
}

// Cuts at the first '?' or '#': "/f.bin?v=2" gives "/f.bin". Without either, find returns npos and
// substr keeps the whole path.
std::string WithoutQuery(const std::string& path) { return path.substr(0, path.find_first_of("?#")); }

}  // namespace

// Sessions hold it by reference and run only inside context, which it owns.
struct UpdateHttpService::State {
  ServiceOptions options;
  asio::io_context context{1};
  tcp::acceptor acceptor{context};
  std::string baseUrl;

  void Log(const std::string& line) const {
    if (options.log) options.log(line);
  }

  // The list as served now: read on every request, so a changed file is served at once.
  std::optional<std::string> ServedList() const {
    // The file is read whole on each call. A missing or unreadable file gives nullopt, which the
    // session answers with 404.
    const std::optional<std::string> list = platform::readWholeFile((options.folder / kListFileName).string());
    if (!list) return std::nullopt;
    // Relative URLs are completed against baseUrl, so a signature made from this text covers the
    // URLs as clients receive them.
    return CompleteListUrls(*list, baseUrl);
  }

  void Accept();
};

namespace {

// One connection: the request is read, one response written block by block, the connection closed.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // Created by Accept through make_shared, which the shared_from_this calls need.
  Session(tcp::socket socket, UpdateHttpService::State& state) : stream_(std::move(socket)), state_(state) {}

  void Start() {
    // The header may take up to 16 KiB. body_limit 0 makes any request that carries a body fail
    // the read, and Answer then drops it without a reply.
    parser_.header_limit(kRequestLimit);
    parser_.body_limit(0);
    stream_.expires_after(kIdleLimit);
    // The handler's copy of self keeps the session alive until the read completes.
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) { self->Answer(error); });
  }

 private:
  template <class Body>
  struct Reply {
    // response is declared before serializer, so it is built first. Keeping both in one shared
    // object keeps the serializer's reference to response valid across every asynchronous block.
    http::response<Body> response;
    http::serializer<false, Body> serializer{response};
    explicit Reply(http::response<Body> r) : response(std::move(r)) {}
  };

  // A read error or timeout returns without a reply. No handler holds the session then, so it and
  // its socket go away.
  void Answer(beast::error_code error) {
    if (error) return;
    const auto& request = parser_.get();
    version_ = request.version();
    const std::string_view target(request.target().data(), request.target().size());
    // The method and target as sent, kept for the log line that Send writes.
    what_ = std::string(request.method_string()) + " " + std::string(target);
    const std::string path = WithoutQuery(TargetPath(target));
    // Checked after what_ is set, so a refused method is still logged, with 405.
    if (request.method() != http::verb::get) return SendText(http::status::method_not_allowed, "only GET is served\n");

    // The signature test comes first because a path ending in ".sig" does not end with the list's
    // name. Both read the list, so without a list file the signature path gets "no version list"
    // too.
    const bool signature = path.ends_with(std::string(kListFileName) + std::string(kSignatureSuffix));
    if (path.ends_with(kListFileName) || signature) {
      const std::optional<std::string> list = state_.ServedList();
      if (!list) return SendText(http::status::not_found, "no version list\n");
      if (!signature) return SendText(http::status::ok, *list);
      if (!state_.options.signingKeyPem) return SendText(http::status::not_found, "the list is not signed\n");
      // The signature is made over the very text that the list path serves, and a line end is
      // added after it.
      return SendText(http::status::ok, update::SignVersionList(*state_.options.signingKeyPem, *list) + "\n");
    }

    const std::optional<std::filesystem::path> file = ServedFile(state_.options.folder, path);
    http::file_body::value_type body;
    // scan opens the file for sequential reading. A failed open sets error, which is clear before
    // this point because the read succeeded.
    if (file) body.open(file->c_str(), beast::file_mode::scan, error);
    if (!file || error) return SendText(http::status::not_found, "not found\n");
    http::response<http::file_body> response{http::status::ok, version_};
    response.set(http::field::content_type, "application/octet-stream");
    response.body() = std::move(body);
    Send(std::move(response));
  }

  void SendText(http::status status, std::string body) {
    http::response<http::string_body> response{status, version_};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(body);
    Send(std::move(response));
  }

  template <class Body>
  void Send(http::response<Body> response) {
    // "Connection: close" matches the one-request sessions, and prepare_payload sets the length
    // from the body, e.g. a file's size.
    response.set(http::field::server, "teskarun-update-server");
    response.set(http::field::connection, "close");
    response.prepare_payload();
    // One log line per reply, such as "GET /f.bin -> 404".
    state_.Log(what_ + " -> " + std::to_string(response.result_int()));
    WriteSome(std::make_shared<Reply<Body>>(std::move(response)));
  }

  // Each block gets the idle limit anew: a large file may take long, a stalled client may not.
  template <class Body>
  void WriteSome(std::shared_ptr<Reply<Body>> reply) {
    stream_.expires_after(kIdleLimit);
    http::async_write_some(stream_, reply->serializer,
                           [self = shared_from_this(), reply](beast::error_code error, size_t) {
                             if (error) return;
                             // Repeats until the serializer is done, then closes only the sending
                             // side so the client sees the end of the reply. An error at any block
                             // drops the reply and the session.
                             if (!reply->serializer.is_done()) return self->WriteSome(reply);
                             self->stream_.socket().shutdown(tcp::socket::shutdown_send, error);
                           });
  }

  beast::tcp_stream stream_;
  UpdateHttpService::State& state_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  // Replies carry the request's HTTP version; in Beast, 11 stands for HTTP/1.1.
  unsigned version_ = 11;
  std::string what_;
};

}  // namespace

void UpdateHttpService::State::Accept() {
  // The next accept is armed after every completion, including a failed one, so one bad connection
  // does not end listening.
  acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (!error) std::make_shared<Session>(std::move(socket), *this)->Start();
    Accept();
  });
}

UpdateHttpService::UpdateHttpService(ServiceOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  if (state_->options.signingKeyPem)  // a key that cannot sign is refused now, not at the first request
    update::SignVersionList(*state_->options.signingKeyPem, "");
  try {
    const tcp::endpoint endpoint(asio::ip::make_address(state_->options.address), state_->options.port);
    state_->acceptor.open(endpoint.protocol());
    // reuse_address lets a restarted server bind the same port while earlier connections still
    // linger.
    state_->acceptor.set_option(asio::socket_base::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
  } catch (const boost::system::system_error& error) {
    throw std::runtime_error("cannot listen on " + state_->options.address + ":" +
                             std::to_string(state_->options.port) + ": " + error.code().message());
  }
  state_->baseUrl = state_->options.baseUrl.empty()
                        ? "http://" + state_->options.address + ":" + std::to_string(Port()) + "/"
                        : state_->options.baseUrl;
  if (!state_->baseUrl.ends_with("/")) state_->baseUrl += '/';
}

// Defaulted here, where State is complete, as unique_ptr's deleter needs.
UpdateHttpService::~UpdateHttpService() = default;

// Read from the bound socket, so with port 0 it gives the port the system chose.
uint16_t UpdateHttpService::Port() const { return state_->acceptor.local_endpoint().port(); }

const std::string& UpdateHttpService::BaseUrl() const { return state_->baseUrl; }

void UpdateHttpService::Run() {
  // The first accept is armed before run, because run returns at once when it has no work.
  state_->Accept();
  state_->context.run();
}

// Ends Run by stopping the context; asio allows this call from another thread.
void UpdateHttpService::Stop() { state_->context.stop(); }

}  // namespace updateserver
