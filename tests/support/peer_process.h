#pragma once
// Another program for a test: started from a built helper, it reports through a file it writes whole
// (written beside and renamed), and the test waits for that with generous patience, never a fixed time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/processes.h"

namespace testsupport {

// How long a test waits for another process to get going; only a bound, tests measure no time.
constexpr auto kPeerPatience = std::chrono::seconds(20);

// True once predicate() is, false when the patience ran out first.
bool eventually(const std::function<bool()>& predicate);

// Starts program (a host path) with the arguments (a Windows command-line tail); fails the test when
// it cannot start.
platform::ProcessHandle startPeer(const std::string& program, const std::string& arguments);

// The report the peer writes whole; empty (and the test failed) when it never comes.
std::string waitForReport(const std::filesystem::path& file);

// The peer's exit code once it ended; nullopt when it did not end within the patience.
std::optional<uint32_t> exitCodeOf(platform::ProcessHandle& process);

std::string quoted(const std::string& text);

}  // namespace testsupport
