#pragma once
// The host's own firewall, as a program of the user sees it without any rights. The suite never
// changes it: it only tells whether one guards the computer and opens the host's own tool for it.
//
// What counts as a guard, looked at in this order:
//   ufw        its switch in <config>/ufw/ufw.conf says ENABLED=yes (ufw loads its rules at start);
//   firewalld  and nftables: the service is active (systemctl is-active);
//   nftables   `nft list ruleset` runs (it needs rights a user seldom has) and shows a chain on the
//              input hook.
// A guard found: active. None found while the service manager answered (or the rule set could be
// read): inactive. Nothing could be asked: unknown. Each command may take at most a few seconds.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct HostFirewallSources {
  std::filesystem::path configFolder = "/etc";  // where ufw keeps its switch
  std::string searchPath;                       // folders of host commands, ':' between; empty: PATH
};

struct HostFirewallStatus {
  enum class State { Active, Inactive, Unknown };
  State state = State::Unknown;
  std::string guard;  // when active: "ufw", "firewalld" or "nftables"
};

HostFirewallStatus hostFirewallStatus(const HostFirewallSources& sources = {});

// The host's own firewall tool for its user: gufw, else firewall-config, on the search path; nullopt
// when neither is installed.
std::optional<std::filesystem::path> hostFirewallTool(const HostFirewallSources& sources = {});

}  // namespace platform
