// What the optimizer page decides before a run: OPTION, the network check with the whois client,
// the mail-account character and the texts handed to the optimizer.
#include <gtest/gtest.h>

#include "common/registry/well_known_keys.h"
#include "platform/registry.h"
#include "tests/optimization_options/whois_test_server.h"
#include "tests/support/temporary_prefix.h"
#include "tunedesk/optimization/optimization.h"

namespace optimization_tests {
namespace {

using namespace optimization;

TEST(OptionText, WrittenAndReadBack) {
  OptionChoice choice;
  choice.connection = 2;
  choice.dialup = 1;
  choice.checks = {false, false, true, false, true};
  EXPECT_EQ(FormatOption(choice), "3200101");
  const OptionChoice none;
  EXPECT_EQ(FormatOption(none), "0000000");

  struct Case {
    const char* option;
    int connection;
    int dialup;
    std::array<bool, 5> checks;
  };
  const Case cases[] = {
      {"3200101", 2, 1, {false, false, true, false, true}}, {"0011111", -1, -1, {true, true, true, true, true}},
      {"12", 0, 1, {false, false, false, false, false}},  // missing characters count as "0"
      {"", -1, -1, {false, false, false, false, false}},    {"x9a2b1c", -1, 8, {false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    const OptionChoice read = ParseOption(c.option);
    EXPECT_EQ(read.connection, c.connection) << c.option;
    EXPECT_EQ(read.dialup, c.dialup) << c.option;
    EXPECT_EQ(read.checks, c.checks) << c.option;
  }
  EXPECT_TRUE(DomainLogonChosen("3201101"));
  EXPECT_FALSE(DomainLogonChosen("3200101"));
  EXPECT_FALSE(DomainLogonChosen("320"));
}

TEST(RunTexts, StepAndServiceTexts) {
  EXPECT_EQ(StepText(false, false, false), "11111111000");
  EXPECT_EQ(StepText(true, true, false), "11111111110");
  EXPECT_EQ(StepText(true, false, true), "11111111101");
  // An OPTION of 3200101 on a machine with a private address, no dial-up connection and no mail
  // account becomes 0000101, and B 00001010.
  const std::string option = RewriteOption(DecideNetworkPrefix("192.168.0.5", "N/A", "", nullptr, ""), "3200101");
  EXPECT_EQ(option, "0000101");
  EXPECT_EQ(ServiceText(option, '0'), "00001010");
}

TEST(NetworkPrefix, PrivateAddressesLeaveItToTheDialUpValue) {
  int asked = 0;
  const WhoisQuery whois = [&](const std::string&) {
    ++asked;
    return std::string("provider.example");
  };
  for (const char* address : {"192.168.0.5", "10.1.2.3", "172.16.4.4", "169.254.10.1", "192.168.0.5\r\n203.0.113.9"}) {
    EXPECT_EQ(DecideNetworkPrefix(address, "192.168.0.1", "provider.example", whois, "My Dial-up"), "01") << address;
    EXPECT_EQ(DecideNetworkPrefix(address, "192.168.0.1", "provider.example", whois, ""), "00") << address;
  }
  EXPECT_EQ(asked, 0);
}

TEST(NetworkPrefix, APublicAddressOfTheProviderWithDhcp) {
  struct Case {
    std::vector<std::string> answers;  // the whois answers, in turn
    const char* dhcp;
    const char* dialup;
    const char* prefix;
    int asked;
  };
  const Case cases[] = {
      {{"inetnum: 203.0.113.0\nnetname: PROVIDER-NET\ne-mail: noc@Provider.Example\n"}, "203.0.113.1", "", "01", 1},
      {{"", "source: provider.example"}, "203.0.113.1", "", "01", 2},  // an empty answer is asked once more
      {{"", ""}, "203.0.113.1", "", "00", 2},
      {{"", ""}, "203.0.113.1", "Dial", "01", 2},
      {{"provider.example"}, "N/A", "", "00", 1},  // no DHCP: not the provider's line
      {{"provider.example"}, "N/A", "Dial", "01", 1},
      {{"another.example"}, "203.0.113.1", "", "00", 1},
  };
  for (const Case& c : cases) {
    size_t next = 0;
    const WhoisQuery whois = [&](const std::string& address) {
      EXPECT_EQ(address, "203.0.113.7");
      return next < c.answers.size() ? c.answers[next++] : std::string();
    };
    EXPECT_EQ(DecideNetworkPrefix("203.0.113.7\r\n203.0.113.8", c.dhcp, "provider.example", whois, c.dialup), c.prefix)
        << c.answers.front() << " " << c.dhcp;
    EXPECT_EQ(static_cast<int>(next), c.asked);
  }
  // Without a provider domain nothing is recognised (an empty domain would be in every answer).
  EXPECT_EQ(DecideNetworkPrefix(
                "203.0.113.7", "203.0.113.1", "", [](const std::string&) { return std::string("x"); }, ""),
            "00");
}

TEST(WhoisClient, AsksTheServerAndReadsItsAnswer) {
  WhoisTestServer server;
  const std::string longAnswer(10000, 'w');
  server.answer("netname: PROVIDER\r\n");
  server.answer(longAnswer);
  server.answer(std::string("before the zero\0after it", 24));
  const WhoisClient client("127.0.0.1", server.port());
  EXPECT_EQ(client.Query("203.0.113.7"), "netname: PROVIDER\r\n");
  EXPECT_EQ(client.Query("203.0.113.8"), longAnswer);
  EXPECT_EQ(client.Query("203.0.113.9"), "before the zero");
  EXPECT_EQ(client.Query("203.0.113.10"), "");  // the server closes without a byte
  EXPECT_EQ(server.queries(), (std::vector<std::string>{"203.0.113.7 \r\n", "203.0.113.8 \r\n", "203.0.113.9 \r\n",
                                                        "203.0.113.10 \r\n"}));
  // The server named by its host name (the hosts file's own name, so nothing leaves the machine).
  server.answer("netname: BY-NAME\r\n");
  EXPECT_EQ(WhoisClient("localhost", server.port()).Query("203.0.113.11"), "netname: BY-NAME\r\n");
}

TEST(WhoisClient, AnyFailureGivesAnEmptyAnswer) {
  std::uint16_t closedPort = 0;
  {
    WhoisTestServer gone;
    closedPort = gone.port();
  }
  EXPECT_EQ(WhoisClient("127.0.0.1", closedPort, 2000).Query("203.0.113.7"), "");  // refused
  // Texts that are neither an address nor a host name are never looked up.
  for (const char* server : {"not an address", "-bad.example", "a..b", "호스트.example", "x\r\n.example"})
    EXPECT_EQ(WhoisClient(server).Query("203.0.113.7"), "") << server;
  EXPECT_EQ(WhoisClient("").Query("203.0.113.7"), "");  // no server set: never asked
  // Through a real server, end to end: the provider's answer gives prefix 01.
  WhoisTestServer server;
  server.answer("");
  server.answer("% whois answer\nmnt-by: PROVIDER.EXAMPLE\n");
  const WhoisClient client("127.0.0.1", server.port());
  EXPECT_EQ(DecideNetworkPrefix(
                "203.0.113.7", "203.0.113.1", "provider.example",
                [&](const std::string& address) { return client.Query(address); }, ""),
            "01");
  EXPECT_EQ(server.queries().size(), 2u);
}

class MachineFactsTest : public ::testing::Test {
 protected:
  testsupport::TemporaryPrefix prefix;
};

TEST_F(MachineFactsTest, MailAccountsServerSystemsDialUpAndSettings) {
  const platform::HKEY user = platform::HKEY_CURRENT_USER;
  const platform::HKEY machine = platform::HKEY_LOCAL_MACHINE;
  const std::string mail = "Software\\Microsoft\\Internet Account Manager\\Accounts\\";
  const std::string office = "Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts\\";
  EXPECT_EQ(MailAccountCharacter(), '0');
  platform::RegWriteString(user, mail + "00000001", "Account Name", "");
  platform::RegWriteString(user, mail + "00000011", "Account Name", "the eleventh is not looked at");
  platform::RegWriteString(user, office + "00000003", "Other Value", "x");
  EXPECT_EQ(MailAccountCharacter(), '0');
  platform::RegWriteString(user, mail + "00000003", "Account Name", "메일 계정");
  EXPECT_EQ(MailAccountCharacter(), '1');
  platform::RegDeleteKeyTree(user, mail + "00000003");
  platform::RegWriteString(user, office + "00000010", "Account Name", "office");
  EXPECT_EQ(MailAccountCharacter(), '1');

  EXPECT_FALSE(IsServerSystem());
  platform::RegWriteString(machine, common::keys::kProductOptions, "ProductType", "ServerNT");
  EXPECT_TRUE(IsServerSystem());

  EXPECT_EQ(DefaultDialupConnection(), "");
  platform::RegWriteString(machine, common::keys::kRasAutoDialDefault, "DefaultInternet", "My Dial-up");
  EXPECT_EQ(DefaultDialupConnection(), "My Dial-up");
  // An adapter at 192.168.0.5 with a default dial-up connection gives prefix 01.
  EXPECT_EQ(DecideNetworkPrefix("192.168.0.5", "N/A", "", nullptr, DefaultDialupConnection()), "01");

  // Without the values the built-in server and provider are asked; an empty value turns the check
  // off; anything else is taken as it stands.
  EXPECT_EQ(ReadNetworkCheckSettings().whoisServer, kDefaultWhoisServer);
  EXPECT_EQ(ReadNetworkCheckSettings().providerDomain, kDefaultProviderDomain);
  platform::RegWriteString(machine, common::keys::kProductSettings, "WhoisServer", "");
  platform::RegWriteString(machine, common::keys::kProductSettings, "ProviderDomain", "");
  EXPECT_EQ(ReadNetworkCheckSettings().whoisServer, "");
  EXPECT_EQ(ReadNetworkCheckSettings().providerDomain, "");
  platform::RegWriteString(machine, common::keys::kProductSettings, "WhoisServer", "127.0.0.1");
  platform::RegWriteString(machine, common::keys::kProductSettings, "ProviderDomain", "provider.example");
  EXPECT_EQ(ReadNetworkCheckSettings().whoisServer, "127.0.0.1");
  EXPECT_EQ(ReadNetworkCheckSettings().providerDomain, "provider.example");
  EXPECT_EQ(ReadNetworkCheckSettings().whoisPort, 43);
}

}  // namespace
}  // namespace optimization_tests
