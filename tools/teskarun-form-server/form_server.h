#pragma once
// A local stand-in for the maker's support forms, for tests and the demo: an HTTP server on
// 127.0.0.1 that records every request exactly as it arrived and answers each form's path with the
// text that marks acceptance.
//
// Each request is kept in the record folder as NNNNNN.request (every byte received, head and body)
// and NNNNNN.txt (the request line, each multipart part's name, file name and size, and the answer
// given), NNNNNN counting from 000001. A request is read as its head up to the empty line, then a
// body of Content-Length bytes, or, without that header, until the client closes its side.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formserver {

struct ServerSettings {
  std::string recordFolder;  // a Windows path or a host path; must exist
  uint16_t port = 0;         // 0: a free port chosen by the system
  // The answer body for each path (the request target without its query); other paths get 404
  // with an empty body.
  std::map<std::string, std::string> answers;
  // Record each request, then keep the connection open without answering until the client goes
  // (a server that accepted and never answers).
  bool stall = false;
  // A longer body is not read: the request is recorded as far as it came and answered with 413.
  size_t bodyLimit = 64u << 20;
  // A connection that sends nothing for this long is closed (not in stall mode).
  int stallSeconds = 30;
};

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::optional<std::string> filename;  // set for a file part
  std::string content;
};

// The parts of a multipart body with the given boundary parameter; nullopt when the body does not
// have that shape. The closing delimiter may end in CR LF, CR alone or nothing.
std::optional<std::vector<FormPart>> ParseMultipart(std::string_view body, std::string_view boundary);

// The boundary parameter of a Content-Type header value; "" when it names none.
std::string BoundaryOf(std::string_view contentType);

// The path part of a URL ("http://host:8080/qna/upload.php?x" -> "/qna/upload.php"); "/" when none.
std::string PathOfUrl(std::string_view url);

class FormServer {
 public:
  // Listens on 127.0.0.1; throws std::runtime_error when it cannot.
  explicit FormServer(ServerSettings settings);
  ~FormServer();
  FormServer(const FormServer&) = delete;
  FormServer& operator=(const FormServer&) = delete;

  uint16_t Port() const;
  // Serves until Stop() (or a SIGINT or SIGTERM when watchSignals).
  void Run(bool watchSignals = false);
  // From any thread.
  void Stop();

  struct State;  // the listening socket, the connections and the records; internal

 private:
  std::unique_ptr<State> state_;
};

}  // namespace formserver
