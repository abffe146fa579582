#pragma once
// The local form server for tests: as the built program on a free port, or in this process on a
// thread of its own. Each records into a scratch folder of its own.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/processes.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tools/teskarun-form-server/form_server.h"

namespace surveyor_tests {

// The name of a record the server keeps for request number (from 1).
inline std::string RecordName(int number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%06d.%s", number, extension);
  return name;
}

// The server program on a free port, ended when the test ends.
class ServerProgram {
 public:
  explicit ServerProgram(const std::string& extraArguments = "") {
    process_ = testsupport::startPeer(
        FORM_SERVER, "--record " + testsupport::quoted(records_.path().string()) + " " + extraArguments);
    std::string url = testsupport::waitForReport(records_ / "server.url");
    url_ = url.substr(0, url.find('\n'));
  }
  ~ServerProgram() { process_.terminate(0); }

  std::string Url(const std::string& path) const { return url_ + path.substr(1); }
  std::filesystem::path Record(int number, const char* extension) const {
    return records_ / RecordName(number, extension);
  }
  std::string WaitForRecord(int number, const char* extension) const {
    return testsupport::waitForReport(Record(number, extension));
  }

 private:
  testsupport::ScratchFolder records_;
  platform::ProcessHandle process_;
  std::string url_;
};

// The server in this process, on its own thread.
class ServerInProcess {
 public:
  explicit ServerInProcess(formserver::ServerSettings settings) {
    settings.recordFolder = records_.path().string();
    server_ = std::make_unique<formserver::FormServer>(std::move(settings));
    thread_ = std::thread([this] { server_->Run(); });
  }
  ~ServerInProcess() {
    server_->Stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
  }
  const testsupport::ScratchFolder& Records() const { return records_; }
  std::string WaitForRecord(int number, const char* extension) const {
    return testsupport::waitForReport(records_ / RecordName(number, extension));
  }

 private:
  testsupport::ScratchFolder records_;
  std::unique_ptr<formserver::FormServer> server_;
  std::thread thread_;
};

}  // namespace surveyor_tests
