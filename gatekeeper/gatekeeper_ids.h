#pragma once
// Texts of gatekeeper, the suite's firewall button (numbered texts of the language module).
namespace gatekeeper {

constexpr int IDS_FIREWALL_TITLE = 5392;     // the window's title
constexpr int IDS_FIREWALL_CHECKING = 5393;  // while the host is asked
constexpr int IDS_FIREWALL_ACTIVE = 5394;    // "%1": what guards the computer
constexpr int IDS_FIREWALL_INACTIVE = 5395;
constexpr int IDS_FIREWALL_UNKNOWN = 5396;
constexpr int IDS_FIREWALL_HOW_TO_TURN_ON = 5397;

}  // namespace gatekeeper
