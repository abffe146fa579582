#pragma once
// The update server's HTTP side: a listening socket on one address and port, every connection
// served on one thread without blocking the others, one GET answered per connection; a client that
// moves no byte for a minute is dropped. A GET whose path ends in "version_list.txt" gets the
// folder's list with its URLs completed (update_folder.h); with a signing key, the same path
// followed by ".sig" gets the list's Base64 signature. Any other path gets the file below the folder
// or 404. Requests may name the path alone or a whole URL (as sent to a proxy), so clients can reach
// the server through their proxy setting under the list's own address.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace updateserver {

struct ServiceOptions {
  std::filesystem::path folder;
  std::string address = "127.0.0.1";
  uint16_t port = 0;                            // 0: any free port
  std::optional<std::string> signingKeyPem;     // the private key's PEM text
  std::string baseUrl;                          // where relative furls point; default http://address:port/
  std::function<void(const std::string&)> log;  // one line per request (nothing when empty)
};

class UpdateHttpService {
 public:
  // Binds the socket; throws std::runtime_error when the address or port cannot be used.
  explicit UpdateHttpService(ServiceOptions options);
  ~UpdateHttpService();
  UpdateHttpService(const UpdateHttpService&) = delete;
  UpdateHttpService& operator=(const UpdateHttpService&) = delete;

  uint16_t Port() const;
  const std::string& BaseUrl() const;
  // Serves until Stop is called (from any thread) or the process ends.
  void Run();
  void Stop();

  struct State;  // the socket, the folder and the connections' shared settings

 private:
  std::unique_ptr<State> state_;
};

}  // namespace updateserver
