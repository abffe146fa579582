#pragma once
// The host's network adapters, described as GetAdaptersInfo describes them: IPv4 only, the loopback
// adapter left out, one entry per interface in index order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Adapter types as GetAdaptersInfo numbers them.
enum AdapterType : int {
  kAdapterOther = 1,
  kAdapterEthernet = 6,
  kAdapterPpp = 23,
  kAdapterLoopback = 24,
  kAdapterWireless = 71,
};

struct AdapterAddress {
  std::string address;  // dotted IPv4
  std::string mask;
};

struct NetworkAdapter {
  std::string name;         // the interface name, "eth0"
  std::string description;  // the interface name and, when known, its driver: "eth0 (e1000e)"
  std::vector<std::uint8_t> hardwareAddress;
  int type = kAdapterOther;
  int index = 0;
  std::vector<AdapterAddress> addresses;  // empty when the adapter has no IPv4 address
  std::vector<std::string> gateways;      // default routes through this adapter
  // DHCP is on when an address of the adapter was leased (it has a lifetime, which only a DHCP
  // client gives; addresses set by hand are permanent) or a systemd-networkd lease is active.
  bool dhcpEnabled = false;
  std::string dhcpServer;   // from the DHCP client's lease file; empty when off or not found
  std::string primaryWins;  // NetBIOS name servers are not kept on Linux: always empty
};

enum class AdapterListStatus {
  Ok,
  NotSupported,  // the host has no interface list (no /sys/class/net, or the calls are missing)
  NoAdapters,
  Failed,  // the interface list could not be read
};

struct AdapterList {
  AdapterListStatus status = AdapterListStatus::Failed;
  std::vector<NetworkAdapter> adapters;
};

AdapterList listNetworkAdapters();

// The DHCP server named in a lease file's text: systemd-networkd and NetworkManager write
// "SERVER_ADDRESS=a.b.c.d"; dhclient writes lease blocks, of which the last one for `interfaceName`
// counts ("option dhcp-server-identifier a.b.c.d;"). nullopt when the text names none.
std::optional<std::string> dhcpServerFromLease(std::string_view leaseText, std::string_view interfaceName);

}  // namespace platform
