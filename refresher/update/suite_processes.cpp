/*
 * Names the suite's programs the updater ends and ends those running from InstallDir.
 * IsProgramToStop upper-cases the image's leaf name and tests it against two exact names, then
 * against five names compared over at most 15 characters. StopSuitePrograms walks the processes
 * listed for InstallDir and skips the updater's own process and unnamed ones. It terminates the
 * rest, pausing after each attempt.
 */
#include "refresher/update/suite_processes.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/processes.h"
#include "platform/windows_path.h"

namespace update {
namespace {

constexpr std::array<std::string_view, 2> kExactNames = {"SENTINEL.EXE", "TUNEDESK.EXE"};
constexpr std::array<std::string_view, 5> kPrefixNames = {"GATEKEEPER.EXE", "COURIER.EXE", "SURVEYOR.EXE",
                                                          "BOOTLIST.EXE", "HERALD.EXE"};
constexpr size_t kComparedLength = 15;
constexpr uint32_t kStoppedExitCode = 0xFFFFFFFF;
constexpr auto kPauseAfterStop = std::chrono::milliseconds(100);

// strncmp over the first 15 characters: equal names, or longer names that agree that far.
bool AgreeInComparedLength(std::string_view a, std::string_view b) {
  // substr clips to the shorter of 15 and the name's length, so names agree only when the clipped
  // parts match in length and content.
  const std::string_view cutA = a.substr(0, kComparedLength);
  const std::string_view cutB = b.substr(0, kComparedLength);
  return cutA == cutB;
}

}  // namespace

bool IsProgramToStop(std::string_view imagePath) {
  const std::string name = platform::asciiUppered(platform::leafName(imagePath));
  for (const std::string_view exact : kExactNames)
    if (name == exact) return true;
  for (const std::string_view prefix : kPrefixNames)
    if (AgreeInComparedLength(name, prefix)) return true;
  return false;
}

int StopSuitePrograms(const std::string& installDir) {
  int stopped = 0;
  const int self = platform::currentProcessId();
  for (const platform::ProcessEntry& process : platform::listProcessesIn(installDir)) {
    // Skipping the own pid keeps the updater from ending itself.
    if (process.pid == self || !IsProgramToStop(process.imagePath)) continue;
    std::optional<platform::ProcessHandle> handle = platform::openProcessIn(process.pid, installDir);
    if (!handle) continue;
    if (handle->terminate(kStoppedExitCode)) ++stopped;
    // The pause follows every attempt, failed or not.
    std::this_thread::sleep_for(kPauseAfterStop);
  }
  return stopped;
}

}  // namespace update
