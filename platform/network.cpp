/*
 * Gathers the machine's network adapters from several Linux sources and merges them by interface
 * name and index. It walks /sys/class/net for each interface's type, index, driver and hardware
 * address, adds the IPv4 addresses and masks from getifaddrs, and the default gateways from
 * /proc/net/route. DHCP is inferred from rtnetlink address lifetimes or a systemd-networkd lease
 * file, and the server is read from the lease files of systemd-networkd, NetworkManager or
 * dhclient. Loopback is left out, and the list comes back sorted by interface index with a status
 * saying whether it is usable.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/text.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// When this folder is missing the whole listing reports NotSupported rather than Failed.
const fs::path kInterfaces = "/sys/class/net";
// systemd-networkd names each lease file by interface index; the file's mere existence counts as
// DHCP being on.
const fs::path kNetworkdLeases = "/run/systemd/netif/leases";
const fs::path kNetworkManagerLeases = "/var/lib/NetworkManager";
const std::vector<fs::path> kDhclientLeaseFolders = {"/var/lib/dhcp", "/var/lib/dhclient"};

// Gives an empty string when the file is missing or unreadable, so a caller's stoi then throws and
// the caller takes its fallback.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The buffer starts zeroed, so a failed conversion yields an empty string rather than garbage.
std::string dotted(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// Splits "aa:bb:cc:dd:ee:ff" on colons and reads each part as hex; a part that is not hex at all
// makes the whole result empty, as does empty text.
std::vector<std::uint8_t> parseHardwareAddress(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::istringstream parts(text);
  std::string part;
  while (std::getline(parts, part, ':')) {
    try {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(part, nullptr, 16)));
    } catch (const std::exception&) {
      return {};
    }
  }
  return bytes;
}

// ARPHRD_ETHER covers Wi-Fi too, so a "wireless" or "phy80211" entry in the sysfs folder is what
// marks it wireless; an unreadable type file gives kAdapterOther.
int adapterType(const fs::path& folder) {
  std::error_code error;
  int hardwareType = 0;
  try {
    hardwareType = std::stoi(firstLine(folder / "type"));
  } catch (const std::exception&) {
    return kAdapterOther;
  }
  switch (hardwareType) {
    case ARPHRD_ETHER:
      return (fs::exists(folder / "wireless", error) || fs::exists(folder / "phy80211", error)) ? kAdapterWireless
                                                                                                : kAdapterEthernet;
    case ARPHRD_PPP: return kAdapterPpp;
    case ARPHRD_LOOPBACK: return kAdapterLoopback;
    default: return kAdapterOther;
  }
}

// Yields e.g. "eth0 (e1000e)" from the name of the device's driver link, or just the name when
// there is no driver link, as for virtual interfaces.
std::string description(const std::string& name, const fs::path& folder) {
  std::error_code error;
  const fs::path driver = fs::read_symlink(folder / "device" / "driver", error);
  return error ? name : name + " (" + driver.filename().string() + ")";
}

// Default gateways by interface name, from /proc/net/route (addresses printed as the raw 32-bit
// value in network order).
std::map<std::string, std::vector<std::string>> defaultGateways() {
  std::map<std::string, std::vector<std::string>> gateways;
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // column titles
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, referenceCount, use, metric, mask;
    // Lines with fewer than eight fields are skipped.
    if (!(fields >> name >> destination >> gateway >> flags >> referenceCount >> use >> metric >> mask)) continue;
    try {
      // A default route has destination 0, mask 0 and the gateway flag; every other route is
      // skipped, and unparsable hex skips the line.
      if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0 ||
          !(std::stoul(flags, nullptr, 16) & RTF_GATEWAY))
        continue;
      in_addr address{};
      // The kernel prints the host's 32-bit value of s_addr, so storing it back unchanged restores
      // network order: on a little-endian host "0101A8C0" becomes 192.168.1.1.
      address.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
      gateways[name].push_back(dotted(address));
    } catch (const std::exception&) {
      continue;
    }
  }
  return gateways;
}

// The IPv4 addresses that carry a lifetime (not IFA_F_PERMANENT), by interface index: those a DHCP
// client set. Read from the kernel's address table over rtnetlink.
std::set<std::pair<int, std::uint32_t>> leasedAddresses() {
  std::set<std::pair<int, std::uint32_t>> leased;
  // On any failure the set is empty, leaving only the networkd lease file to mark DHCP.
  const int socketFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (socketFd < 0) return leased;
  // Closes the socket on every return path below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{socketFd};
  struct {
    nlmsghdr header;
    ifaddrmsg message;
  } request{};
  // One dump request for every IPv4 address of every interface.
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.ifa_family = AF_INET;
  if (send(socketFd, &request, sizeof request, 0) < 0) return leased;

  // A dump can span several reads, each holding several messages, so reading goes on until
  // NLMSG_DONE or NLMSG_ERROR; a read of 0 or an error returns what was gathered.
  alignas(nlmsghdr) char buffer[16384];
  for (;;) {
    const ssize_t received = recv(socketFd, buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return leased;
    int left = static_cast<int>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) return leased;
      if (header->nlmsg_type != RTM_NEWADDR) continue;
      const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
      // ifa_flags holds only the low eight flag bits; an IFA_FLAGS attribute, when present,
      // replaces it with the full 32 bits.
      std::uint32_t flags = message->ifa_flags;
      std::optional<std::uint32_t> address;
      int attributesLeft = static_cast<int>(IFA_PAYLOAD(header));
      for (auto* attribute = IFA_RTA(message); RTA_OK(attribute, attributesLeft);
           attribute = RTA_NEXT(attribute, attributesLeft)) {
        if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
          flags = *static_cast<const std::uint32_t*>(RTA_DATA(attribute));
        // IFA_LOCAL is the interface's own address in network order, the same form as s_addr from
        // getifaddrs, so the pairs compare directly in listNetworkAdapters.
        if (attribute->rta_type == IFA_LOCAL && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
          address = *static_cast<const std::uint32_t*>(RTA_DATA(attribute));
      }
      if (address && !(flags & IFA_F_PERMANENT)) leased.emplace(static_cast<int>(message->ifa_index), *address);
    }
  }
}

// The DHCP server of an interface from the lease files of the usual clients.
std::optional<std::string> leaseServer(const std::string& name, int index) {
  std::error_code error;
  const fs::path networkd = kNetworkdLeases / std::to_string(index);
  // When the networkd file exists its answer is final, even if it names no server.
  if (fs::exists(networkd, error)) return dhcpServerFromLease(readText(networkd), name);
  std::vector<fs::path> candidates;
  // A missing folder sets the error code and yields an empty range, so absent clients are simply
  // skipped.
  for (const auto& entry : fs::directory_iterator(kNetworkManagerLeases, error)) {
    const std::string file = entry.path().filename().string();
    if (file.size() > name.size() + 6 &&
        file.compare(file.size() - name.size() - 6, std::string::npos, "-" + name + ".lease") == 0)
      candidates.push_back(entry.path());
  }
  for (const fs::path& folder : kDhclientLeaseFolders) {
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".leases") candidates.push_back(entry.path());
    }
  }
  // Candidates are tried in order, NetworkManager's before dhclient's; the first that names a
  // server for this interface wins.
  for (const fs::path& candidate : candidates) {
    if (auto server = dhcpServerFromLease(readText(candidate), name)) return server;
  }
  return std::nullopt;
}

// A lease line's words without the blanks and the statement's closing semicolon around them.
std::string leaseWords(std::string_view text) { return std::string(trimmed(text, " \t\r\n;")); }

}  // namespace

// Reads two formats: networkd's KEY=VALUE lines, where SERVER_ADDRESS= applies whatever the
// interface, and dhclient's "lease { ... }" blocks, whose dhcp-server-identifier counts only when
// the block's interface matches. A later match overrides an earlier one, so the last wins.
std::optional<std::string> dhcpServerFromLease(std::string_view leaseText, std::string_view interfaceName) {
  std::optional<std::string> server;
  std::optional<std::string> blockInterface, blockServer;
  bool inBlock = false;
  size_t start = 0;
  // Using <= lets a final line without a newline be read; after it start is size + 1 and the loop
  // ends.
  while (start <= leaseText.size()) {
    size_t end = leaseText.find('\n', start);
    if (end == std::string_view::npos) end = leaseText.size();
    const std::string line = leaseWords(leaseText.substr(start, end - start));
    start = end + 1;
    if (line.rfind("SERVER_ADDRESS=", 0) == 0) {
      server = line.substr(15);
    } else if (line.rfind("lease", 0) == 0 && line.find('{') != std::string::npos) {
      inBlock = true;
      blockInterface.reset();
      blockServer.reset();
    } else if (inBlock && line.rfind("interface ", 0) == 0) {
      // "interface \"eth0\";" gives "\"eth0\"" after trimming, then "eth0" once the quotes are
      // removed.
      std::string quotedName = leaseWords(line.substr(10));
      quotedName.erase(std::remove(quotedName.begin(), quotedName.end(), '"'), quotedName.end());
      blockInterface = quotedName;
    } else if (inBlock && line.rfind("option dhcp-server-identifier ", 0) == 0) {
      blockServer = leaseWords(line.substr(30));
    } else if (inBlock && line == "}") {
      inBlock = false;
      // An unset blockInterface never equals the name, so a block with no interface line is
      // ignored.
      if (blockInterface == interfaceName && blockServer) server = blockServer;
    }
  }
  // An empty value counts as no server.
  if (server && server->empty()) return std::nullopt;
  return server;
}

AdapterList listNetworkAdapters() {
  AdapterList list;
  std::error_code error;
  if (!fs::is_directory(kInterfaces, error)) {
    list.status = AdapterListStatus::NotSupported;
    return list;
  }
  ifaddrs* interfaceAddresses = nullptr;
  if (getifaddrs(&interfaceAddresses) != 0) {
    // These errno values mean the system lacks the facility, unlike other failures.
    list.status = (errno == ENOSYS || errno == EAFNOSUPPORT || errno == EOPNOTSUPP) ? AdapterListStatus::NotSupported
                                                                                    : AdapterListStatus::Failed;
    return list;
  }
  // Frees the address list on every return path below.
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> addressesOwner(interfaceAddresses, freeifaddrs);
  const auto gateways = defaultGateways();
  const auto leased = leasedAddresses();

  for (const auto& entry : fs::directory_iterator(kInterfaces, error)) {
    NetworkAdapter adapter;
    adapter.name = entry.path().filename().string();
    adapter.type = adapterType(entry.path());
    // Loopback is dropped before its index is even read.
    if (adapter.type == kAdapterLoopback) continue;
    try {
      adapter.index = std::stoi(firstLine(entry.path() / "ifindex"));
    } catch (const std::exception&) {
      continue;  // the interface went away while it was read
    }
    adapter.description = description(adapter.name, entry.path());
    adapter.hardwareAddress = parseHardwareAddress(firstLine(entry.path() / "address"));
    bool hasLease = false;
    // Every IPv4 entry with this interface's name adds an address; a missing netmask gives
    // 0.0.0.0.
    for (const ifaddrs* at = interfaceAddresses; at; at = at->ifa_next) {
      if (!at->ifa_addr || at->ifa_addr->sa_family != AF_INET || adapter.name != at->ifa_name) continue;
      const in_addr address = reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr;
      const in_addr mask =
          at->ifa_netmask ? reinterpret_cast<const sockaddr_in*>(at->ifa_netmask)->sin_addr : in_addr{};
      adapter.addresses.push_back({dotted(address), dotted(mask)});
      // The adapter counts as leased when any of its addresses carries a lifetime in the netlink
      // set.
      hasLease = hasLease || leased.count({adapter.index, address.s_addr}) > 0;
    }
    if (auto found = gateways.find(adapter.name); found != gateways.end()) adapter.gateways = found->second;
    adapter.dhcpEnabled = hasLease || fs::exists(kNetworkdLeases / std::to_string(adapter.index), error);
    // An empty string stands for DHCP on with no server found.
    if (adapter.dhcpEnabled) adapter.dhcpServer = leaseServer(adapter.name, adapter.index).value_or("");
    list.adapters.push_back(std::move(adapter));
  }
  // Directory order is unspecified, so the list is put in interface-index order.
  std::sort(list.adapters.begin(), list.adapters.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  list.status = list.adapters.empty() ? AdapterListStatus::NoAdapters : AdapterListStatus::Ok;
  return list;
}

}  // namespace platform
