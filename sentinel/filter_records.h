#pragma once
// The agent's side of the filter driver's device: the driver service's settings, the drive mask and
// the event records the driver returns.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"

namespace sentinel {

inline constexpr char kFilterServiceName[] = "eFilter";
inline constexpr char kFilterDisplayName[] = "Teskar virus filter";
inline constexpr char kFilterDevicePath[] = "\\\\.\\eFilter";

// The driver service as the agent registers it: a kernel driver started on demand, normal error
// control, InstallDir (a backslash when missing) and "eFilter.sys" as its binary, no group.
platform::ServiceConfig FilterServiceConfig(const std::string& installDir);

// Bit i (A: = 0 .. Z: = 25) is set when the root of that letter is a fixed or removable drive.
uint32_t WatchedDriveMask();

// The records of one collect, laid end to end: each an 8-bit text ended by a zero byte, the next
// starting at the following multiple of 4. Answers the second TAB-separated field of each record,
// in order; a record with fewer than two fields gives nothing. Parsing ends with the bytes.
std::vector<std::string> FilePathsOfRecords(const std::vector<uint8_t>& bytes);

}  // namespace sentinel
