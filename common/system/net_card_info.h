#pragma once
// CxNetCardInfo: the description of one network adapter of the computer, chosen among all.
#include <string>
#include <vector>

#include "platform/network.h"

namespace common {

// The status texts of a read.
inline constexpr const char* kNetCardSuccess = "Success!";
inline constexpr const char* kNetCardNotSupported = "The system not support GetAdaptersInfo API function!";
inline constexpr const char* kNetCardNoDevice = "No net device information!";
inline constexpr const char* kNetCardUnknownError = "Unknow error!";
// The DHCP server text of an adapter that does not use DHCP.
inline constexpr const char* kDhcpNotUsed = "N/A";

struct NetCardRecord {
  std::string hardwareAddress;  // "%02X:%02X:%02X:%02X:%02X:%02X"
  std::string description;
  std::string adapterType;  // "%d"
  std::string ipAddresses;  // every address, joined by CR LF ("0.0.0.0" when it has none)
  std::string ipMask;       // the first address's mask
  std::string gateway;      // the first gateway ("0.0.0.0" when it has none)
  std::string primaryWins;  // empty when the adapter has none
  std::string dhcpServer;   // kDhcpNotUsed when DHCP is off; empty when on but its server is unknown
};

// An adapter the reader stops at: its first address is not private, link-local or unset (does
// not begin with "0.", "10.", "169.254", "172.16" or "192.168") and DHCP is on.
bool IsPreferredAdapter(const platform::NetworkAdapter& adapter);

// The adapter whose record the reader keeps: the first preferred one, else the last.
// `adapters` is not empty.
size_t ChooseAdapter(const std::vector<platform::NetworkAdapter>& adapters);

NetCardRecord DescribeAdapter(const platform::NetworkAdapter& adapter);

class CxNetCardInfo {
 public:
  // Fills the record from the host's adapters and sets the status text; true on "Success!".
  bool Read();
  // The same from a given list (the host's, or a test's).
  bool Read(const platform::AdapterList& list);

  const std::string& Status() const { return status_; }
  const NetCardRecord& Record() const { return record_; }

 private:
  std::string status_;
  NetCardRecord record_;
};

}  // namespace common
