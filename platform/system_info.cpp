/*
 * Answers privilege questions from the process's Linux capabilities. A table pairs each Windows
 * privilege name with a capability bit number, and the effective set is read afresh from
 * /proc/self/status on each query whose name matches.
 */
#include "platform/system_info.h"

#include <linux/capability.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

#include "platform/paths.h"

namespace platform {

namespace {

constexpr std::array<std::pair<std::string_view, int>, 9> kPrivilegeCapabilities = {{
    {"SeDebugPrivilege", CAP_SYS_PTRACE},
    {"SeTakeOwnershipPrivilege", CAP_FOWNER},
    {"SeBackupPrivilege", CAP_DAC_READ_SEARCH},
    {"SeRestorePrivilege", CAP_DAC_OVERRIDE},
    {"SeShutdownPrivilege", CAP_SYS_BOOT},
    {"SeLoadDriverPrivilege", CAP_SYS_MODULE},
    {"SeSystemtimePrivilege", CAP_SYS_TIME},
    {"SeSecurityPrivilege", CAP_AUDIT_CONTROL},
    {"SeIncreaseBasePriorityPrivilege", CAP_SYS_NICE},
}};

// The effective capability set of this process, from the "CapEff:" line of /proc/self/status.
std::uint64_t effectiveCapabilities() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    try {
      // substr(7) skips "CapEff:", and stoull skips the tab before the hexadecimal mask, so a mask
      // of 0000000000000004 has only bit 2 set.
      return std::stoull(line.substr(7), nullptr, 16);
    } catch (const std::exception&) {
      // An unparsable line, like a missing line or file, counts as no capabilities, so every
      // privilege then reads as not held.
      return 0;
    }
  }
  return 0;
}

}  // namespace

bool privilegeHeld(std::string_view name) {
  for (const auto& [privilege, capability] : kPrivilegeCapabilities) {
    // The name is compared ignoring case, and the first matching row decides by testing that bit
    // of the mask.
    if (equalsIgnoringCase(privilege, name)) return (effectiveCapabilities() >> capability) & 1;
  }
  return false;
}

}  // namespace platform
