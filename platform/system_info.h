#pragma once
// Facts about the host that stand in for the Windows security token.
#include <string_view>

namespace platform {

// Whether the current process holds the Windows privilege `name` ("SeDebugPrivilege", any case),
// judged by the Linux capability that grants the same power: SeDebugPrivilege CAP_SYS_PTRACE,
// SeTakeOwnershipPrivilege CAP_FOWNER, SeBackupPrivilege CAP_DAC_READ_SEARCH, SeRestorePrivilege
// CAP_DAC_OVERRIDE, SeShutdownPrivilege CAP_SYS_BOOT, SeLoadDriverPrivilege CAP_SYS_MODULE,
// SeSystemtimePrivilege CAP_SYS_TIME, SeSecurityPrivilege CAP_AUDIT_CONTROL,
// SeIncreaseBasePriorityPrivilege CAP_SYS_NICE. Any other name is not held.
bool privilegeHeld(std::string_view name);

}  // namespace platform
