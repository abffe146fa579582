#pragma once
// What the optimizer page decides before a run: the OPTION text of the option dialog, the network
// check that rewrites its first two characters, the mail-account character, and the step and service
// texts handed to the optimizer. Plain functions over the registry and the network, so the page is a
// thin window over them.
//
// OPTION, seven characters "0"-"9": [0] the chosen connection kind + 1 (radio group from control
// 1057), [1] the chosen dial-up answer + 1 (radio group from 1049), [2..6] the check boxes 1059, 1060,
// 1061, 1215 and 1063 ("1" ticked). A run rewrites [0..1] with the network prefix.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace optimization {

inline constexpr size_t kOptionLength = 7;
inline constexpr size_t kOptionCheckBoxes = 5;
// Index of check box 1060 (a computer logged on to a domain: never optimized) in OPTION.
inline constexpr size_t kDomainLogonIndex = 3;

struct OptionChoice {
  int connection = -1;  // index in the connection radio group; -1: none chosen
  int dialup = -1;      // index in the dial-up radio group; -1: none chosen
  std::array<bool, kOptionCheckBoxes> checks{};
};

// The seven characters ("%d%d%d%d%d%d%d").
std::string FormatOption(const OptionChoice& choice);
// OPTION read back: characters 0 and 1 less one select the radio buttons ("0", or anything that is
// not a digit, selects none); characters 2 to 6 tick the boxes ("1"). Missing characters count as "0".
OptionChoice ParseOption(const std::string& option);
// True when check box 1060 is ticked in an option dialog's result.
bool DomainLogonChosen(const std::string& option);

// ---- Machine facts the page reads ----------------------------------------------------------------
// HKLM System\CurrentControlSet\Control\ProductOptions ProductType is "ServerNT".
bool IsServerSystem();
// HKLM SOFTWARE\Microsoft\RAS AutoDial\Default DefaultInternet: the default dial-up connection ("" none).
std::string DefaultDialupConnection();
// '1' when a mail account of the user has an account name (the first ten accounts of the mail
// client's account manager, then of the office mail client's), else '0'.
char MailAccountCharacter();

// ---- Network check ----------------------------------------------------------------------------------
// Where the whois client asks and which provider's domain in its answer marks a provider connection.
// Settings: HKLM Software\TESKAR, values WhoisServer (a dotted IPv4 address or a host name; empty:
// no whois query), ProviderDomain (empty: no provider is recognised) and WhoisPort (a number; 43
// when not set). Without a WhoisServer or ProviderDomain value the defaults below hold: the
// national registry's whois server, whose answer names the network's provider and its contacts,
// and the domain of the broadband provider whose lines hand out public addresses by DHCP.
struct NetworkCheckSettings {
  std::string whoisServer;
  std::uint16_t whoisPort = 43;
  std::string providerDomain;
};
inline constexpr const char* kWhoisServerValue = "WhoisServer";
inline constexpr const char* kProviderDomainValue = "ProviderDomain";
inline constexpr const char* kWhoisPortValue = "WhoisPort";
inline constexpr const char* kDefaultWhoisServer = "whois.kisa.or.kr";
inline constexpr const char* kDefaultProviderDomain = "kornet.net";
NetworkCheckSettings ReadNetworkCheckSettings();

// The whois client: sends the address text, a blank, CR and LF to the server and reads the answer
// in pieces of up to 2048 bytes, each kept up to its first zero byte, until the server closes. Any
// failure on the way gives an empty answer.
class WhoisClient {
 public:
  static constexpr std::uint16_t kPort = 43;
  static constexpr size_t kPieceSize = 2048;
  // The answer is cut here: a whois answer is a page of text, never more.
  static constexpr size_t kLongestAnswer = 1 << 20;

  explicit WhoisClient(std::string serverAddress, std::uint16_t port = kPort, int timeoutMs = 10000);
  std::string Query(const std::string& address) const;

 private:
  std::string serverAddress_;
  std::uint16_t port_;
  int timeoutMs_;
};

using WhoisQuery = std::function<std::string(const std::string& address)>;

// The two-character prefix of OPTION: "01" when the adapter has a public address that the whois
// answer (asked twice when the first is empty) places with the provider and the adapter uses DHCP
// (its DHCP server text is not "N/A"); otherwise "01" when a default dial-up connection is set,
// else "00". addressText: the chosen adapter's address text (only its first address is asked about).
std::string DecideNetworkPrefix(const std::string& addressText, const std::string& dhcpServerText,
                                const std::string& providerDomain, const WhoisQuery& whois,
                                const std::string& dialupConnection);
// True for an address the whois check skips: private or link-local ("10.", "169.254", "172.16",
// "192.168" at the start).
bool IsLocalAddress(const std::string& address);

// ---- Texts handed to the optimizer -----------------------------------------------------------------
// OPTION after a run's network rewrite: the prefix and characters 2 to 6 of the dialog's result.
std::string RewriteOption(const std::string& prefix, const std::string& dialogResult);
// Step text A: "11111111" and one character per clean-up row (temporary folder, recycle bin, startup).
std::string StepText(bool emptyTemporaryFolder, bool emptyRecycleBin, bool switchOffStartup);
// Service text B: OPTION and the mail-account character.
std::string ServiceText(const std::string& option, char mailCharacter);

}  // namespace optimization
