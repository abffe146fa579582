#pragma once
// The agent's version check: one thread per agent run that reports the installation once to the
// maker's counting endpoint (unless env.conf's CHECK says it was) and looks for updates 2 seconds
// and 10 minutes after the start, starting herald (which offers them) at most once.
//
// The count marker is CHECK of the agent's settings record, at most 32 characters: reported when
// it begins with "YES" in any case. After a request whose reply is not empty it becomes "YES/" and
// the reply (up to its first zero byte, at most 31 characters), in memory only: the agent never
// writes env.conf, so every run without a recorded report sends one request (a second only when
// the first got no reply).
//
// Every wait and every request ends at once when the agent asks the thread to stop.
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "common/jobs/job.h"
#include "platform/network.h"

class CEnvConfig;

namespace sentinel {

class AgentNotices;

// The adapter address of the count request: the hardware address of the last adapter of the list,
// "%02X:%02X:%02X:%02X:%02X:%02X"; six zero bytes when the list cannot be read (or holds none).
std::string CountAddress(const platform::AdapterList& adapters);

// The operating system's code of the count request: 1, 2, 3 for Windows 95, 98, Me; 4 for NT 4 or
// older; 5 for 2000; 6 for any later NT; 0 for another 95-family version; -1 when the version
// cannot be read.
int CountSystemCode();
// "TESKAR CHECK : <code> / 0x<8 hex digits>": the code and the packed version number (low byte the
// major version, the next byte the minor).
std::string CountUserAgent();
// The count request's URL: text 5257, "Count/nteskar_check.php?_MAC_ADDR=" and the address; nullopt
// when the whole does not fit in 127 characters (it is then not sent: a cut URL would report another
// address).
std::optional<std::string> CountUrl(const std::string& base, const std::string& address);
constexpr size_t kLongestCountUrl = 127;

class VersionCheck {
 public:
  struct Settings {
    std::string installDir;        // with its trailing backslash
    std::string caption;           // text 4997
    std::string countUrlBase;      // text 5257
    std::string listUrl;           // text 5280
    std::string listAgent;         // text 5067
    std::string marker;            // CHECK as read from env.conf
    CEnvConfig* record = nullptr;  // the agent's settings record, kept in step with the marker
  };
  // The outside world, replaceable by tests. Each is given the stop token of the thread.
  struct World {
    // The count request: the reply's first bytes (at most `limit`), nullopt when it failed.
    std::function<std::optional<std::string>(const std::string& url, const std::string& agent, size_t limit,
                                             std::stop_token)>
        countRequest;
    // Whether the update set is not empty.
    std::function<bool(std::stop_token)> updatesPending;
    // Waits as long as asked; false when the thread is to stop.
    std::function<bool(std::chrono::milliseconds, std::stop_token)> wait;
    std::function<platform::AdapterList()> adapters;
    // Starts herald; true when it started.
    std::function<bool()> startHerald;
  };
  static constexpr std::chrono::milliseconds kFirstCheck{2000};
  static constexpr std::chrono::milliseconds kSecondCheck{600000};
  static constexpr size_t kMarkerCopied = 32, kReplyRead = 128, kReplyKept = 31;

  // The real world: HTTP through the system's proxies, the version list and database of the
  // installation, the host's adapters, herald from InstallDir (text 5183 when it cannot start).
  static World RealWorld(const Settings& settings, AgentNotices& notices);

  VersionCheck(Settings settings, World world);
  // Asks the thread to stop and waits for it: its waits and requests end at once.
  ~VersionCheck();

  void Start();
  void StopAndJoin() { thread_.StopAndJoin(); }
  bool Running() const { return thread_.Running(); }
  // The count marker as the thread left it (read it once the thread has ended).
  std::string Marker() const { return marker_; }

 private:
  void Run(std::stop_token stop);
  void CountAttempt(std::stop_token stop);

  Settings settings_;
  World world_;
  std::string marker_;
  common::JobWorker thread_;
};

}  // namespace sentinel
