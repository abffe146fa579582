/*
 * Tests network adapter selection and the record built from the chosen adapter, using hand-made
 * adapter lists. It also checks the status texts of failed lists, a read of the host's real
 * adapters, and parsing the DHCP server from two lease file formats. The helper builds an Ethernet
 * adapter with a fixed mask on every address, and a server address only when DHCP is on.
 */
#include "common/system/net_card_info.h"

#include <gtest/gtest.h>

namespace {

platform::NetworkAdapter adapter(const std::string& name, std::vector<std::string> addresses, bool dhcp) {
  platform::NetworkAdapter result;
  result.name = result.description = name;
  // The last byte is the name's length, so adapters with names of different lengths get different
  // addresses.
  result.hardwareAddress = {0x02, 0xfc, 0x00, 0x0a, 0xb1, static_cast<std::uint8_t>(name.size())};
  result.type = platform::kAdapterEthernet;
  for (const std::string& address : addresses) result.addresses.push_back({address, "255.255.255.0"});
  result.dhcpEnabled = dhcp;
  if (dhcp) result.dhcpServer = "203.0.113.1";
  return result;
}

TEST(NetCardInfo, ChoosesTheFirstPublicLeasedAdapterElseTheLast) {
  struct Case {
    const char* label;
    std::vector<platform::NetworkAdapter> adapters;
    size_t chosen;
  };
  const std::vector<Case> cases = {
      {"one adapter", {adapter("a", {"192.168.0.5"}, true)}, 0},
      {"public and leased wins",
       {adapter("a", {"10.0.0.2"}, true), adapter("b", {"203.0.113.7"}, true), adapter("c", {"198.51.100.1"}, true)},
       1},
      {"public but static is passed over",
       {adapter("a", {"203.0.113.7"}, false), adapter("b", {"192.168.1.1"}, true)},
       1},
      {"only the first address counts",
       {adapter("a", {"169.254.3.3", "203.0.113.7"}, true), adapter("b", {"10.1.1.1"}, false)},
       1},
      {"no address is 0.0.0.0", {adapter("a", {}, true), adapter("b", {"172.16.0.9"}, true)}, 1},
      {"prefixes are compared as text: 172.17 is public",
       {adapter("a", {"172.16.5.5"}, true), adapter("b", {"172.17.5.5"}, true)},
       1},
      {"and 100.64 too", {adapter("a", {"100.64.0.1"}, true), adapter("b", {"10.0.0.1"}, true)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(common::ChooseAdapter(c.adapters), c.chosen) << c.label;
}

TEST(NetCardInfo, RecordOfTheChosenAdapter) {
  platform::AdapterList list;
  list.status = platform::AdapterListStatus::Ok;
  // wan is chosen because its first address is public and DHCP is on.
  list.adapters = {adapter("lan", {"192.168.0.5"}, false), adapter("wan", {"203.0.113.7", "203.0.113.8"}, true)};
  list.adapters[1].gateways = {"203.0.113.254", "203.0.113.253"};
  list.adapters[1].hardwareAddress = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xef};
  common::CxNetCardInfo info;
  EXPECT_TRUE(info.Read(list));
  EXPECT_EQ(info.Status(), "Success!");
  const common::NetCardRecord& record = info.Record();
  // The hardware address is upper-case hex pairs joined by colons, and the adapter type is written
  // as its number in decimal.
  EXPECT_EQ(record.hardwareAddress, "00:1A:2B:3C:4D:EF");
  EXPECT_EQ(record.description, "wan");
  EXPECT_EQ(record.adapterType, "6");
  // Every address is joined with CRLF, but the gateway takes only the first entry of its list.
  EXPECT_EQ(record.ipAddresses, "203.0.113.7\r\n203.0.113.8");
  EXPECT_EQ(record.ipMask, "255.255.255.0");
  EXPECT_EQ(record.gateway, "203.0.113.254");
  // Empty because the helper sets no WINS server.
  EXPECT_EQ(record.primaryWins, "");
  EXPECT_EQ(record.dhcpServer, "203.0.113.1");

  // None qualifies: the last adapter; without DHCP its server text is "N/A", without a gateway 0.0.0.0.
  list.adapters = {adapter("wan", {"203.0.113.7"}, false), adapter("lan", {}, false)};
  // Reading again with the same object replaces the previous record.
  EXPECT_TRUE(info.Read(list));
  EXPECT_EQ(info.Record().description, "lan");
  EXPECT_EQ(info.Record().ipAddresses, "0.0.0.0");
  EXPECT_EQ(info.Record().ipMask, "0.0.0.0");
  EXPECT_EQ(info.Record().gateway, "0.0.0.0");
  EXPECT_EQ(info.Record().dhcpServer, "N/A");

  // DHCP on, but no lease file names its server: the text is empty, not "N/A".
  list.adapters = {adapter("wan", {"203.0.113.7"}, true)};
  list.adapters[0].dhcpServer.clear();
  EXPECT_TRUE(info.Read(list));
  EXPECT_EQ(info.Record().dhcpServer, "");
}

TEST(NetCardInfo, StatusTexts) {
  const std::vector<std::pair<platform::AdapterListStatus, std::string>> cases = {
      {platform::AdapterListStatus::NotSupported, "The system not support GetAdaptersInfo API function!"},
      {platform::AdapterListStatus::NoAdapters, "No net device information!"},
      {platform::AdapterListStatus::Failed, "Unknow error!"},
  };
  for (const auto& [status, text] : cases) {
    platform::AdapterList list;
    list.status = status;
    common::CxNetCardInfo info;
    // Each failing status yields its own text and false, and leaves the record empty.
    EXPECT_FALSE(info.Read(list));
    EXPECT_EQ(info.Status(), text);
    EXPECT_EQ(info.Record().hardwareAddress, "");
  }
}

TEST(NetCardInfo, ReadsTheHostAdapters) {
  const platform::AdapterList list = platform::listNetworkAdapters();
  // Runs against the host: loopback adapters must never be listed, and every listed adapter has a
  // name.
  ASSERT_NE(list.status, platform::AdapterListStatus::NotSupported);
  for (const auto& found : list.adapters) {
    EXPECT_NE(found.type, platform::kAdapterLoopback) << found.name;
    EXPECT_FALSE(found.name.empty());
  }
  common::CxNetCardInfo info;
  // Read with no argument lists the host's adapters itself, so its status must match whether that
  // list is empty.
  info.Read();
  EXPECT_EQ(info.Status(), list.adapters.empty() ? "No net device information!" : "Success!");
}

TEST(NetCardInfo, DhcpServerFromLeaseFiles) {
  const std::string networkd = "# This is private data. Do not parse.\nADDRESS=192.0.2.10\nSERVER_ADDRESS=192.0.2.1\n";
  // Lease in KEY=VALUE lines, where SERVER_ADDRESS gives the server.
  EXPECT_EQ(platform::dhcpServerFromLease(networkd, "eth0"), "192.0.2.1");
  const std::string dhclient =
      "lease {\n  interface \"eth0\";\n  fixed-address 10.0.0.5;\n  option dhcp-server-identifier 10.0.0.1;\n}\n"
      "lease {\n  interface \"wlan0\";\n  option dhcp-server-identifier 172.20.0.1;\n}\n"
      "lease {\n  interface \"eth0\";\n  option dhcp-server-identifier 10.0.0.254;\n}\n";
  EXPECT_EQ(platform::dhcpServerFromLease(dhclient, "eth0"), "10.0.0.254");
  EXPECT_EQ(platform::dhcpServerFromLease(dhclient, "wlan0"), "172.20.0.1");
  EXPECT_EQ(platform::dhcpServerFromLease(dhclient, "eth1"), std::nullopt);
  EXPECT_EQ(platform::dhcpServerFromLease("", "eth0"), std::nullopt);
  EXPECT_EQ(platform::dhcpServerFromLease("lease {\n interface \"eth0\";\n", "eth0"), std::nullopt);  // cut short
}

}  // namespace
