/*
 * Determines whether the host firewall is active by reading ufw's switch file, then asking
 * systemctl about the firewalld and nftables services, then reading the nft rule set, and it stops
 * at the first guard found. Commands are found along the search path and run by RunCommand, which
 * discards their errors, caps their output and kills any that outlive the patience window.
 * hostFirewallTool uses the same search to find a graphical firewall tool.
 */
#include "platform/host_firewall.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

// Passed to posix_spawn so that each command inherits this process's environment.
extern char** environ;

namespace platform {
namespace fs = std::filesystem;
namespace {

// A command that has not answered by then is ended: the window that asked must not wait long.
constexpr std::chrono::milliseconds kCommandPatience{3000};
// Output beyond 1 MiB is read but dropped.
constexpr size_t kOutputLimit = 1 << 20;

std::string SearchPath(const HostFirewallSources& sources) {
  if (!sources.searchPath.empty()) return sources.searchPath;
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
}

std::optional<fs::path> FindCommand(const std::string& name, const HostFirewallSources& sources) {
  std::stringstream folders(SearchPath(sources));
  for (std::string folder; std::getline(folders, folder, ':');) {
    // Empty entries are skipped instead of being taken to mean the current folder.
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct CommandAnswer {
  int exitCode = -1;  // -1: did not run, or did not end by itself in time
  std::string output;
};

// Runs a host command with its standard output read, its errors and input closed off.
CommandAnswer RunCommand(const fs::path& program, const std::vector<std::string>& arguments) {
  CommandAnswer answer;
  int pipeEnds[2];
  // O_CLOEXEC keeps both ends out of the child; the dup2 onto descriptor 1 gives the child a copy
  // without that flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return answer;
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into words, which must outlive posix_spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return answer;
  }

  // A single deadline covers the whole read loop, not each read.
  const auto deadline = std::chrono::steady_clock::now() + kCommandPatience;
  bool ended = false;
  char block[4096];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{pipeEnds[0], POLLIN, 0};
    // A timeout or an interrupted poll loops back, recomputes the time left and breaks once the
    // deadline has passed.
    if (::poll(&readable, 1, int(left.count())) <= 0) continue;
    const ssize_t count = ::read(pipeEnds[0], block, sizeof block);
    if (count <= 0) {
      ended = true;  // the command closed its output
      break;
    }
    // Past the limit the pipe is still drained, so the child is not blocked on a full pipe.
    if (answer.output.size() < kOutputLimit) answer.output.append(block, size_t(count));
  }
  ::close(pipeEnds[0]);
  // Only a command that has not closed its output is killed; ended stays false for it, so exitCode
  // stays -1.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  // A command that closed its output ends soon after; one that was killed ends at once.
  for (auto waited = std::chrono::steady_clock::now(); ::waitpid(pid, &status, WNOHANG) == 0;) {
    if (std::chrono::steady_clock::now() - waited > kCommandPatience) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return answer;
    }
    ::usleep(10000);
  }
  // A command that ends by a signal also keeps exitCode at -1.
  if (ended && WIFEXITED(status)) answer.exitCode = WEXITSTATUS(status);
  return answer;
}

bool UfwSwitchedOn(const fs::path& configFolder) {
  std::ifstream config(configFolder / "ufw" / "ufw.conf");
  for (std::string line; std::getline(config, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the exact line counts, so spacing or quotes around the value read as off.
    if (line == "ENABLED=yes") return true;
  }
  return false;
}

}  // namespace

HostFirewallStatus hostFirewallStatus(const HostFirewallSources& sources) {
  if (UfwSwitchedOn(sources.configFolder)) return {HostFirewallStatus::State::Active, "ufw"};

  // Set when any source gives a definite no, which separates Inactive from Unknown.
  bool asked = false;
  if (const auto systemctl = FindCommand("systemctl", sources)) {
    for (const char* service : {"firewalld", "nftables"}) {
      const CommandAnswer answer = RunCommand(*systemctl, {"is-active", std::string(service) + ".service"});
      // is-active answers 0 for an active unit and 3 (or 4, unknown unit) for others; a manager
      // that does not run answers otherwise.
      if (answer.exitCode == 0) return {HostFirewallStatus::State::Active, service};
      if (answer.exitCode == 3 || answer.exitCode == 4) asked = true;
    }
  }
  if (const auto nft = FindCommand("nft", sources)) {
    const CommandAnswer answer = RunCommand(*nft, {"list", "ruleset"});
    if (answer.exitCode == 0) {
      // Any rule set that lists an input-hook chain counts as active, whatever its rules are.
      if (answer.output.find("hook input") != std::string::npos) return {HostFirewallStatus::State::Active, "nftables"};
      asked = true;
    }
  }
  return {asked ? HostFirewallStatus::State::Inactive : HostFirewallStatus::State::Unknown, ""};
}

std::optional<fs::path> hostFirewallTool(const HostFirewallSources& sources) {
  for (const char* tool : {"gufw", "firewall-config"})
    if (auto found = FindCommand(tool, sources)) return found;
  return std::nullopt;
}

}  // namespace platform
