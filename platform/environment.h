#pragma once
// The Windows environment of the machine's user, as a program started on the machine sees it.
//
// Built from where Windows and Wine keep it in the registry, in the order Windows builds it:
// the machine's variables (SystemRoot, SystemDrive, ProgramFiles, ProgramData, ALLUSERSPROFILE,
// PUBLIC, COMPUTERNAME...), HKLM\System\CurrentControlSet\Control\Session Manager\Environment,
// HKCU\Volatile Environment (USERPROFILE, HOMEDRIVE, HOMEPATH, APPDATA, LOCALAPPDATA...) and
// HKCU\Environment (the user's TEMP, TMP; a user Path is appended to the machine's). REG_EXPAND_SZ
// values are expanded as they are read. Where a value is missing, Wine's default stands in.
// The host's own environment plays no part: its values are Linux paths.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// GetEnvironmentVariable: the expanded value; the name without regard to case; nullopt when unset.
std::optional<std::string> getEnvironmentVariable(std::string_view name);

// ExpandEnvironmentStrings: every %NAME% of a set variable replaced by its value; an unknown
// %NAME% and a lone % stay as written.
std::string expandEnvironmentStrings(std::string_view text);

// The host account's name: Wine names the prefix's user profile after it.
std::string hostUserName();

// The whole environment as (name, value) pairs, sorted by name without regard to case.
std::vector<std::pair<std::string, std::string>> environmentBlock();

}  // namespace platform
