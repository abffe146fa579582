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

// Appends the subtree at root\subPath (the whole root when subPath is empty) to the export file,
// writing the "REGEDIT4" line first when the file is empty. Sections are headed with rootName
// and the subpath; keys are written in pre-order, subkeys in the registry's order. A key that
// cannot be read is passed over (its subkeys are still written); a missing starting key gives
// no section. Nesting is followed to 512 levels, the registry's own limit, which also ends
// walks through a loop of symbolic links. False when the file cannot be opened or written.
bool AppendRegistryExport(const std::filesystem::path& file, HKEY root, const std::string& rootName,
                          const std::string& subPath);

}  // namespace platform
