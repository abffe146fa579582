#pragma once
// A file of the machine that holds whoever opens it for reading: a named pipe. Until the gate
// opens, a reader's open waits, so a worker reading the file is held at a known point. Opening
// the gate puts an empty file in the pipe's place and lets the waiting readers go (they read an
// empty file too). The gate opens at the latest when it goes, so no worker is left waiting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace virus_tests {

class FifoGate {
 public:
  explicit FifoGate(std::filesystem::path hostPath) : path_(std::move(hostPath)) {
    std::filesystem::remove(path_);
    made_ = mkfifo(path_.c_str(), 0644) == 0;
  }
  ~FifoGate() { Open(); }
  FifoGate(const FifoGate&) = delete;
  FifoGate& operator=(const FifoGate&) = delete;

  bool Made() const { return made_; }

  void Open() {
    if (!made_ || opened_) return;
    opened_ = true;
    // Our own end of the pipe, which stays reachable once the name leads to the empty file.
    const int pipe = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (pipe < 0) return;  // the pipe is gone already (a treatment deleted it)
    if (fstat(pipe, &status) != 0 || !S_ISFIFO(status.st_mode)) {
      ::close(pipe);
      return;
    }
    const std::filesystem::path empty = path_.string() + ".gate";
    std::ofstream(empty).close();
    std::filesystem::rename(empty, path_);
    // A writer that comes and goes ends the wait of every reader with the end of the file.
    const int writer = ::open(("/proc/self/fd/" + std::to_string(pipe)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    ::close(pipe);
  }

 private:
  std::filesystem::path path_;
  bool made_ = false;
  bool opened_ = false;
};

}  // namespace virus_tests
