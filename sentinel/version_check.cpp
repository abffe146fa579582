/*
 * Runs the version check on one worker thread. Run makes a count attempt, then at most twice waits
 * and asks whether updates are pending, starting herald on the first positive answer. Every
 * outside effect goes through the World functions, so tests can replace them, and each gets the
 * thread's stop token. The thread writes marker_, so it should be read only after the thread ends.
 */
#include "sentinel/version_check.h"

#include <cstdio>

#include "common/env_config/EnvConfig.h"
#include "common/http/http_get.h"
#include "common/jobs/pause.h"
#include "common/system/windows_version.h"
#include "platform/windows_path.h"
#include "refresher/update/update.h"
#include "sentinel/agent_setup.h"

namespace sentinel {

namespace {

constexpr size_t kAddressBytes = 6;
constexpr const char* kCountPath = "Count/nteskar_check.php?_MAC_ADDR=";
constexpr const char* kReportedMarker = "YES";

}  // namespace

std::string CountAddress(const platform::AdapterList& adapters) {
  // When the list cannot be read or holds no adapter, the address stays six zeros; a hardware
  // address shorter than six bytes leaves the remaining bytes zero.
  std::vector<uint8_t> bytes(kAddressBytes, 0);
  // Every adapter is formatted in turn: the last one is used.
  if (adapters.status == platform::AdapterListStatus::Ok && !adapters.adapters.empty()) {
    const std::vector<uint8_t>& hardware = adapters.adapters.back().hardwareAddress;
    for (size_t i = 0; i < kAddressBytes && i < hardware.size(); ++i) bytes[i] = hardware[i];
  }
  char text[32];
  // The result is 17 characters, well inside the 32-byte buffer.
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                bytes[5]);
  return text;
}

// With the NT key present, version 5.1 gives 6; without it, version 4.10 gives 2.
int CountSystemCode() {
  const common::WindowsVersionRecord record = common::ReadWindowsVersionRecord();
  const std::optional<WindowsVersionNumbers> version = ReadWindowsVersionNumbers();
  if (!version) return -1;
  if (record.ntKeyPresent) {
    if (version->major <= 4) return 4;
    return version->major == 5 && version->minor == 0 ? 5 : 6;
  }
  if (version->major != 4) return 0;
  switch (version->minor) {
    case 0: return 1;
    case 10: return 2;
    case 90: return 3;
    default: return 0;
  }
}

std::string CountUserAgent() {
  const std::optional<WindowsVersionNumbers> version = ReadWindowsVersionNumbers();
  // Major and minor are each cut to one byte, so version 6.1 packs to 0x00000106.
  const uint32_t packed = version ? (uint32_t(version->major) & 0xFF) | ((uint32_t(version->minor) & 0xFF) << 8) : 0;
  char text[64];
  std::snprintf(text, sizeof text, "TESKAR CHECK : %d / 0x%08X", CountSystemCode(), packed);
  return text;
}

std::optional<std::string> CountUrl(const std::string& base, const std::string& address) {
  std::string url = base + kCountPath + address;
  // The path is 34 characters and the address 17, so a base of up to 76 characters fits within the
  // 127-character limit.
  if (url.size() > kLongestCountUrl) return std::nullopt;
  return url;
}

VersionCheck::World VersionCheck::RealWorld(const Settings& settings, AgentNotices& notices) {
  World world;
  world.countRequest = [](const std::string& url, const std::string& agent, size_t limit,
                          std::stop_token stop) -> std::optional<std::string> {
    common::HttpGetOptions options;
    options.agent = agent;
    // Always from the server, never kept on the way.
    options.headers = {"Pragma: no-cache", "Cache-Control: no-cache"};
    options.stop = stop;
    std::string reply;
    const common::HttpGetResult result = common::HttpGet(url, options, [&](std::string_view block) {
      // Each block is cut to what is left of the limit; returning false once the limit is reached
      // stops further reads.
      reply.append(block.substr(0, limit - reply.size()));
      return reply.size() < limit;  // one read of the reply's first bytes
    });
    // A zero status with nothing read gives nullopt; any bytes read are returned whatever the
    // status.
    if (result.status == 0 && reply.empty()) return std::nullopt;
    return reply;
  };
  world.updatesPending = [installDir = InstallDirArgument(settings.installDir), url = settings.listUrl,
                          agent = settings.listAgent](std::stop_token stop) {
    return !update::PendingUpdates(installDir, url, agent, stop).empty();
  };
  world.wait = common::PauseUnlessStopped;
  world.adapters = [] { return platform::listNetworkAdapters(); };
  // notices is captured by reference, so it must outlive the returned World.
  world.startHerald = [installDir = settings.installDir, caption = settings.caption, &notices] {
    return LaunchProgram(HeraldCommandLine(installDir), notices, caption);
  };
  return world;
}

VersionCheck::VersionCheck(Settings settings, World world)
    : settings_(std::move(settings)), world_(std::move(world)), marker_(settings_.marker) {}

// The thread is stopped and joined before the members it uses (settings_, world_ and marker_) are
// destroyed.
VersionCheck::~VersionCheck() { thread_.StopAndJoin(); }

void VersionCheck::Start() {
  thread_.Start([this](std::stop_token stop) { Run(stop); });
}

void VersionCheck::Run(std::stop_token stop) {
  CountAttempt(stop);
  // A false wait means a stop was asked, and the run ends without further requests.
  if (!world_.wait(kFirstCheck, stop)) return;
  if (world_.updatesPending(stop)) {
    world_.startHerald();
    // Updates found at the first look end the run here, so the second count attempt is skipped.
    return;  // herald is started at most once per run
  }
  if (!world_.wait(kSecondCheck, stop)) return;
  if (world_.updatesPending(stop)) world_.startHerald();
  // This second attempt sends a request only when the first did not leave a reported marker.
  CountAttempt(stop);
}

void VersionCheck::CountAttempt(std::stop_token stop) {
  // Only the first 32 characters are compared, ignoring case, so a marker starting "yes/" counts
  // as reported.
  const std::string marker = marker_.substr(0, kMarkerCopied);
  if (platform::startsWithIgnoringCase(marker, kReportedMarker) || stop.stop_requested()) return;
  const std::optional<std::string> url = CountUrl(settings_.countUrlBase, CountAddress(world_.adapters()));
  if (!url) return;
  const std::optional<std::string> reply = world_.countRequest(*url, CountUserAgent(), kReplyRead, stop);
  if (!reply) return;
  // The reply is cut at its first zero byte and then to 31 characters; an empty result leaves the
  // marker unchanged.
  const std::string text = reply->substr(0, reply->find('\0')).substr(0, kReplyKept);
  if (text.empty()) return;
  marker_ = std::string(kReportedMarker) + "/" + text;
  // The record is updated only when one was given.
  if (settings_.record) settings_.record->SetCheck(marker_);
}

}  // namespace sentinel
