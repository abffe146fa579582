/*
 * Implements the optimizer page's decisions as free functions with no shared state. OPTION is
 * built and parsed one character at a time. Machine facts come from single registry text values.
 * The network check reads its settings, asks a whois server over TCP about the adapter's address,
 * and turns the answer into the two-character prefix. RewriteOption puts that prefix in front of
 * characters 2 to 6. StepText and ServiceText then build the texts handed to the optimizer.
 */
#include "tunedesk/optimization/optimize_options.h"

#include <chrono>
#include <cstdio>

#include "common/registry/registry_value.h"
#include "common/registry/well_known_keys.h"
#include "common/system/net_card_info.h"
#include "platform/tcp_connection.h"
#include "platform/windows_path.h"

namespace optimization {

namespace {

constexpr const char* kServerProductType = "ServerNT";
constexpr const char* kDefaultInternetValue = "DefaultInternet";
constexpr const char* kAccountNameValue = "Account Name";
// Accounts 01 to 10 are tried under each account manager.
constexpr int kMailAccountsLooked = 10;
// The account managers of the two mail clients, each account in a subkey "000000%02d".
constexpr const char* kMailAccountManagers[] = {
    "Software\\Microsoft\\Internet Account Manager\\Accounts",
    "Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts",
};
constexpr const char* kLocalAddressPrefixes[] = {"10.", "169.254", "172.16", "192.168"};
constexpr const char* kProviderPrefix = "01";
constexpr const char* kNoProviderPrefix = "00";
// Eight '1' characters that start step text A, before the three clean-up characters.
constexpr const char* kStepTextStart = "11111111";
// With the default timeout of 10000 ms, the whole answer may take at most 30 s.
constexpr int kAnswerTimeouts = 3;

// Reads one named value under root\keyPath with "" as the default text; every caller treats "" as
// no value.
std::string TextValue(platform::HKEY root, const std::string& keyPath, const char* name) {
  return CRegTextValue(keyPath + "\\" + name, "", false, root).Current();
}

// A setting stored as a text value; the fallback only when there is no such value (an empty one
// is kept: it is how a user turns the setting off).
std::string TextSetting(const std::string& keyPath, const char* name, const char* fallback) {
  const CRegTextValue value(keyPath + "\\" + name, fallback, false, platform::HKEY_LOCAL_MACHINE);
  return value.Succeeded() ? value.Current() : fallback;
}

// Maps '1' to '9' to indexes 0 to 8, e.g. '3' gives 2. '0' or any non-digit gives -1, meaning no
// button.
int RadioIndexOf(char c) { return c >= '1' && c <= '9' ? c - '1' : -1; }

}  // namespace

std::string FormatOption(const OptionChoice& choice) {
  // Each radio index is stored plus one, so -1 (none) writes '0'. E.g. connection 1, dial-up -1
  // and checks {1,0,1,0,0} give "2010100".
  std::string text = std::to_string(choice.connection + 1) + std::to_string(choice.dialup + 1);
  for (const bool checked : choice.checks) text += checked ? '1' : '0';
  return text;
}

OptionChoice ParseOption(const std::string& option) {
  // Reading past the end yields '0', so a short or empty OPTION parses as nothing chosen and every
  // box clear.
  const auto at = [&](size_t index) { return index < option.size() ? option[index] : '0'; };
  OptionChoice choice;
  choice.connection = RadioIndexOf(at(0));
  choice.dialup = RadioIndexOf(at(1));
  for (size_t box = 0; box < kOptionCheckBoxes; ++box) choice.checks[box] = at(2 + box) == '1';
  return choice;
}

bool DomainLogonChosen(const std::string& option) {
  // A text too short to reach index 3 counts as not chosen.
  return option.size() > kDomainLogonIndex && option[kDomainLogonIndex] == '1';
}

bool IsServerSystem() {
  return TextValue(platform::HKEY_LOCAL_MACHINE, common::keys::kProductOptions, "ProductType") == kServerProductType;
}

std::string DefaultDialupConnection() {
  return TextValue(platform::HKEY_LOCAL_MACHINE, common::keys::kRasAutoDialDefault, kDefaultInternetValue);
}

char MailAccountCharacter() {
  // The search stops at the first account with a non-empty name. The manager order only decides
  // which account is found first, not the result.
  for (const char* manager : kMailAccountManagers) {
    for (int account = 1; account <= kMailAccountsLooked; ++account) {
      char subkey[16];
      // %02d gives two digits, so account 7 becomes subkey "00000007" and account 10 becomes
      // "00000010"; 16 bytes hold the 8 characters and the terminator.
      std::snprintf(subkey, sizeof subkey, "000000%02d", account);
      if (!TextValue(platform::HKEY_CURRENT_USER, std::string(manager) + "\\" + subkey, kAccountNameValue).empty())
        return '1';
    }
  }
  return '0';
}

NetworkCheckSettings ReadNetworkCheckSettings() {
  NetworkCheckSettings settings;
  settings.whoisServer = TextSetting(common::keys::kProductSettings, kWhoisServerValue, kDefaultWhoisServer);
  settings.providerDomain = TextSetting(common::keys::kProductSettings, kProviderDomainValue, kDefaultProviderDomain);
  const uint32_t port = CRegNumberValue(std::string(common::keys::kProductSettings) + "\\" + kWhoisPortValue,
                                        WhoisClient::kPort, false, platform::HKEY_LOCAL_MACHINE)
                            .Current();
  // A stored port of 0 or above 65535 is ignored and the struct's 43 stays.
  if (port > 0 && port <= 0xFFFF) settings.whoisPort = static_cast<std::uint16_t>(port);
  return settings;
}

WhoisClient::WhoisClient(std::string serverAddress, std::uint16_t port, int timeoutMs)
    : serverAddress_(std::move(serverAddress)), port_(port), timeoutMs_(timeoutMs) {}

std::string WhoisClient::Query(const std::string& address) const {
  // An empty server setting means no query; the check then sees the same empty answer as a
  // failure.
  if (serverAddress_.empty()) return {};
  try {
    auto connection = platform::TcpConnection::connect(serverAddress_, port_, timeoutMs_);
    // A connect that gives no connection, or a failed send, ends with the empty answer.
    if (!connection || !connection->send(address + " \r\n")) return {};
    std::string answer;
    char piece[kPieceSize];
    // Each receive waits at most the timeout; the whole answer at most a few of them, so a server
    // that sends a byte now and then cannot hold the check.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeouts * std::chrono::milliseconds(timeoutMs_);
    // The loop also ends once the answer reaches kLongestAnswer. The last piece can carry it past
    // that limit by up to 2047 bytes.
    while (answer.size() < kLongestAnswer && std::chrono::steady_clock::now() < deadline) {
      const auto count = connection->receive(piece, sizeof piece);
      // A failed receive, or a count of 0 (the server closed), ends the read with what was
      // gathered so far.
      if (!count || *count == 0) break;
      const std::string_view received(piece, *count);
      // Only the bytes before a zero byte in this piece are kept; later pieces are still read and
      // appended.
      answer.append(received.substr(0, received.find('\0')));
    }
    return answer;
  } catch (...) {
    return {};
  }
}

bool IsLocalAddress(const std::string& address) {
  for (const char* prefix : kLocalAddressPrefixes) {
    if (address.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::string DecideNetworkPrefix(const std::string& addressText, const std::string& dhcpServerText,
                                const std::string& providerDomain, const WhoisQuery& whois,
                                const std::string& dialupConnection) {
  const std::string address = addressText.substr(0, addressText.find_first_of("\r\n"));
  if (!IsLocalAddress(address) && !address.empty() && whois) {
    std::string answer = whois(address);
    // One retry when the first answer is empty.
    if (answer.empty()) answer = whois(address);
    const bool provider =
        !providerDomain.empty() && platform::findIgnoringCase(answer, providerDomain) != std::string_view::npos;
    // A provider answer for an adapter without DHCP falls through to the dial-up test.
    if (provider && dhcpServerText != common::kDhcpNotUsed) return kProviderPrefix;
  }
  return dialupConnection.empty() ? kNoProviderPrefix : kProviderPrefix;
}

std::string RewriteOption(const std::string& prefix, const std::string& dialogResult) {
  // At most five characters from index 2 are kept, e.g. "01" + "2310100" gives "0110100". A result
  // of two characters or fewer leaves only the prefix.
  return prefix + (dialogResult.size() > 2 ? dialogResult.substr(2, kOptionLength - 2) : std::string());
}

std::string StepText(bool emptyTemporaryFolder, bool emptyRecycleBin, bool switchOffStartup) {
  std::string text = kStepTextStart;
  // E.g. temporary folder and startup ticked, recycle bin not, gives "11111111101".
  for (const bool ticked : {emptyTemporaryFolder, emptyRecycleBin, switchOffStartup}) text += ticked ? '1' : '0';
  return text;
}

// The mail character goes after OPTION, so a seven-character OPTION gives eight characters.
std::string ServiceText(const std::string& option, char mailCharacter) { return option + mailCharacter; }

}  // namespace optimization
