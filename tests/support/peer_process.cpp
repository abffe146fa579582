/*
 * Runs another program for a test: starts it, polls for its report file or its exit, and bounds
 * each wait by kPeerPatience, adding a gtest failure when something never happens.
 */
#include "tests/support/peer_process.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/scratch_folder.h"

namespace testsupport {

bool eventually(const std::function<bool()>& predicate) {
  const auto deadline = std::chrono::steady_clock::now() + kPeerPatience;
  while (!predicate()) {
    // The deadline is checked only after a false predicate, so a predicate that holds late still
    // counts; it is polled every 10 ms.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

platform::ProcessHandle startPeer(const std::string& program, const std::string& arguments) {
  auto started = platform::startProcess(quoted(program) + " " + arguments);
  // A failed start is a non-fatal failure, so the handle in the result is still returned.
  EXPECT_TRUE(started) << started.message;
  return std::move(started.process);
}

std::string waitForReport(const std::filesystem::path& file) {
  if (!eventually([&] { return std::filesystem::exists(file); })) {
    ADD_FAILURE() << "no report in " << file;
    return {};
  }
  return readFile(file);
}

std::optional<uint32_t> exitCodeOf(platform::ProcessHandle& process) {
  // The 20 seconds of kPeerPatience become 20000 milliseconds for waitForExit.
  if (!process.waitForExit(static_cast<int>(std::chrono::milliseconds(kPeerPatience).count()))) return std::nullopt;
  return process.exitCode();
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace testsupport
