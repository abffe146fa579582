/*
 * Lists the host's network adapters, picks one by its first address and DHCP, and turns it into
 * the text fields of NetCardRecord; CxNetCardInfo::Read maps the listing status to a fixed status
 * text and keeps the chosen adapter's record.
 */
#include "common/system/net_card_info.h"

#include <cstdio>

namespace common {

namespace {

constexpr const char* kUnsetAddress = "0.0.0.0";
constexpr const char* kLocalPrefixes[] = {"0.", "10.", "169.254", "172.16", "192.168"};
constexpr size_t kHardwareAddressLength = 6;

std::string firstAddress(const platform::NetworkAdapter& adapter) {
  return adapter.addresses.empty() ? kUnsetAddress : adapter.addresses.front().address;
}

}  // namespace

bool IsPreferredAdapter(const platform::NetworkAdapter& adapter) {
  const std::string address = firstAddress(adapter);
  for (const char* prefix : kLocalPrefixes) {
    if (address.rfind(prefix, 0) == 0) return false;
  }
  return adapter.dhcpEnabled;
}

size_t ChooseAdapter(const std::vector<platform::NetworkAdapter>& adapters) {
  for (size_t index = 0; index < adapters.size(); ++index) {
    if (IsPreferredAdapter(adapters[index])) return index;
  }
  // When no adapter is preferred the last one is kept; an empty list yields 0.
  return adapters.empty() ? 0 : adapters.size() - 1;
}

NetCardRecord DescribeAdapter(const platform::NetworkAdapter& adapter) {
  NetCardRecord record;
  std::uint8_t bytes[kHardwareAddressLength] = {};
  // Shorter hardware addresses are padded with zeros and longer ones cut at six bytes: AA BB CC DD
  // prints as "AA:BB:CC:DD:00:00".
  for (size_t at = 0; at < kHardwareAddressLength && at < adapter.hardwareAddress.size(); ++at)
    bytes[at] = adapter.hardwareAddress[at];
  char text[32];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                bytes[5]);
  record.hardwareAddress = text;
  record.description = adapter.description;
  record.adapterType = std::to_string(adapter.type);
  for (const platform::AdapterAddress& address : adapter.addresses) {
    if (!record.ipAddresses.empty()) record.ipAddresses += "\r\n";
    record.ipAddresses += address.address;
  }
  if (record.ipAddresses.empty()) record.ipAddresses = kUnsetAddress;
  record.ipMask = adapter.addresses.empty() ? kUnsetAddress : adapter.addresses.front().mask;
  record.gateway = adapter.gateways.empty() ? kUnsetAddress : adapter.gateways.front();
  record.primaryWins = adapter.primaryWins;
  record.dhcpServer = adapter.dhcpEnabled ? adapter.dhcpServer : kDhcpNotUsed;
  return record;
}

bool CxNetCardInfo::Read() { return Read(platform::listNetworkAdapters()); }

bool CxNetCardInfo::Read(const platform::AdapterList& list) {
  // The record is emptied first so a failed read leaves nothing from an earlier call.
  record_ = NetCardRecord();
  switch (list.status) {
    case platform::AdapterListStatus::NotSupported: status_ = kNetCardNotSupported; return false;
    case platform::AdapterListStatus::Failed: status_ = kNetCardUnknownError; return false;
    case platform::AdapterListStatus::NoAdapters: status_ = kNetCardNoDevice; return false;
    case platform::AdapterListStatus::Ok: break;
  }
  // An Ok listing with no adapters is treated like NoAdapters.
  if (list.adapters.empty()) {
    status_ = kNetCardNoDevice;
    return false;
  }
  status_ = kNetCardSuccess;
  record_ = DescribeAdapter(list.adapters[ChooseAdapter(list.adapters)]);
  return true;
}

}  // namespace common
