#pragma once
// The registry keys every engine, the prefix creator and the demo name by a fixed path. They are
// defined once below the engines, in platform/well_known_keys.h (the platform reads some of them
// itself: shell folders, environment, services); this is the header engines include.
//
//   common::keys::kRun                         "Software\Microsoft\Windows\CurrentVersion\Run"
//   common::keys::kAutorunKeys                 the six Run keys in listing order
//   common::keys::joinKeys<kLocalMachineName, kRun>   "HKEY_LOCAL_MACHINE\Software\...\Run"
#include "platform/well_known_keys.h"

namespace common {
namespace keys = platform::keys;
}  // namespace common
