#pragma once
// Real processes for the process tests: copies of the probe program (tests/support/probe/probe.cpp)
// placed under Windows names, started through the platform and ended when the test ends.
// The including test target is built with teskar_test_uses_probe (tests/CMakeLists.txt), which
// defines PROBE_PROGRAM and PROBE_MODULE (the built probe and its library).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes.h"

namespace probe {

namespace fs = std::filesystem;

// Copies the probe program (or its library) to `to`, creating the folders, with the execute bit.
inline void installProgram(const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(PROBE_PROGRAM, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
}
inline void installModule(const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(PROBE_MODULE, to, fs::copy_options::overwrite_existing);
}

// Waits until a file appears (a probe's "ready" step); false after ten seconds.
inline bool waitForFile(const fs::path& file) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Probes started by a test, ended when the test ends (whatever the test did to them).
class RunningProbes {
 public:
  ~RunningProbes() {
    for (platform::ProcessHandle& process : started_) {
      if (!process.waitForExit(0)) kill(process);
    }
  }

  // Starts `commandLine` and, when it names a ready file, waits for it; returns the pid.
  int start(const std::string& commandLine, const fs::path& readyFile = {}) {
    platform::StartResult result = platform::startProcess(commandLine);
    EXPECT_EQ(result.error, platform::kStartOk) << commandLine << ": " << result.message;
    if (!result) return -1;
    const int pid = result.process.pid();
    started_.push_back(std::move(result.process));
    if (!readyFile.empty()) {
      EXPECT_TRUE(waitForFile(readyFile)) << commandLine;
    }
    return pid;
  }

  platform::ProcessHandle& handle(int pid) {
    for (platform::ProcessHandle& process : started_) {
      if (process.pid() == pid) return process;
    }
    throw std::runtime_error("no probe with pid " + std::to_string(pid));
  }

  bool running(int pid) { return !handle(pid).waitForExit(0); }

 private:
  // The handles of started programs may end them even outside the prefix (they are this test's children).
  static void kill(platform::ProcessHandle& process) { process.terminate(0); }
  std::vector<platform::ProcessHandle> started_;
};

// A command-line element in double quotes.
inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace probe
