#pragma once
// Registry export files in the REGEDIT4 text format: the one writer behind regedit.exe /e and
// the suite's registry backups, and the root-key names both use.
//
// A file starts with "REGEDIT4"; each key is a section "[ROOT\path]" after an empty line, its
// values lines of `"name" = data` (`@ = ` for the default value): strings in double quotes with
// backslash, double quote, CR and LF escaped (\\ \" \r \n) so that an import gives them back,
// numbers as dword:%08x, other data as hex: (binary) or hex(N): with N the type in hex, bytes
// "%02x," with a backslash line break after every 21st byte past the first 22. Lines end in CR LF.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace platform {

// The predefined key of a root name ("HKEY_LOCAL_MACHINE", ... "HKEY_DYN_DATA"), compared exactly;
// with Lenient also without regard to case and in the short forms HKLM, HKCU, HKCR, HKU, HKCC.
// nullptr for any other text.
enum class RootNameMatch { Exact, Lenient };
HKEY RootKeyByName(std::string_view name, RootNameMatch match = RootNameMatch::Exact);
// The full name of a predefined key ("HKEY_CURRENT_USER"); empty for other handles.
std::string RootKeyName(HKEY root);

// The sections of the subtree at root\subPath (the whole root when subPath is empty), headed with
// rootName and the subpath; keys are written in pre-order, subkeys in the registry's order. A key
// that cannot be read is passed over (its subkeys are still written); a missing starting key gives
// no section. Links are followed, but a key reached again while it is itself being exported (a
// link back to it or to a key above it) is not entered again, so every export ends; nesting is
// followed to 512 levels, the registry's own limit.
std::string RegistryExportText(HKEY root, const std::string& rootName, const std::string& subPath);

// Appends RegistryExportText to the export file, writing the "REGEDIT4" line first when the file is
// empty or missing. The file is replaced whole, written beside it and renamed over it: an export
// that fails or is cut short leaves the file as it was. False when the file cannot be read or
// written, or is something else than a regular file (a folder, a FIFO, a device).
bool AppendRegistryExport(const std::filesystem::path& file, HKEY root, const std::string& rootName,
                          const std::string& subPath);

}  // namespace platform
