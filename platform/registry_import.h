#pragma once
// Importing registry export files, as regedit.exe /s does: "REGEDIT4" files (text in the
// suite's narrow encoding, UTF-8) and "Windows Registry Editor Version 5.00" files (UTF-16LE with
// a byte order mark, or UTF-8).
//
// [ROOT\path] creates the key, [-ROOT\path] removes it with its subtree; "name"=- removes a
// value; data may be "text" (escapes \\ \" \r \n; another escaped character stands for itself),
// dword:, hex: or hex(N): with N in hex, the bytes going on over lines that end in a backslash.
// In a 5.00 file, hex(1), hex(2) and hex(7) hold UTF-16 text; in REGEDIT4 narrow text.
// Root names: HKEY_... in any case, and HKLM, HKCU, HKCR, HKU, HKCC.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct RegistryImportResult {
  bool readable = false;              // false: the file could not be read or is no export file
  std::vector<std::string> problems;  // each line or key that could not be imported, with why
  bool refusedWhileWineRuns = false;  // nothing was imported: a wineserver runs on the prefix
};

// Imports the whole file in one registry batch.
RegistryImportResult ImportRegistryFile(const std::filesystem::path& file);

}  // namespace platform
