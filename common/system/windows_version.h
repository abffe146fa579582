#pragma once
// The Windows version code the suite branches on, from the machine's version keys.
#include <optional>
#include <string>

namespace common {

// The version record as the registry keeps it.
struct WindowsVersionRecord {
  // HKLM\Software\Microsoft\Windows NT\CurrentVersion exists: an NT-family machine.
  bool ntKeyPresent = false;
  std::optional<std::string> ntCurrentVersion;  // its value CurrentVersion: "4.0", "5.0", "5.1", "6.1"...
  // HKLM\Software\Microsoft\Windows\CurrentVersion VersionNumber: "4.00.950", "4.10.1998", "4.90.3000".
  std::optional<std::string> versionNumber;
};

// 1, 2, 3: the 95 family at 4.0, 4.10, 4.90; 4: NT 4 or older; 5: NT 5.0; 6: any later NT.
// A record that matches no row (an NT key without a readable version, a 95-family number of
// another version) gives 6; no record at all gives -1.
int WindowsVersionCodeOf(const WindowsVersionRecord& record);

// The record of the machine (read from the registry of the prefix).
WindowsVersionRecord ReadWindowsVersionRecord();

// The code of the machine.
int WindowsVersionCode();

}  // namespace common
