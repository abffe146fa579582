#pragma once
// Registry export files in the REGEDIT4 text format: the one writer behind regedit.exe /e and
// the suite's registry backups, and the root-key names both use.
//
// A file starts with "REGEDIT4"; each key is a section "[ROOT\path]" after an empty line, its
// values lines of `"name" = data` (`@ = ` for the default value): strings in double quotes with
// backslash, double quote, CR and LF escaped (\\ \" \r \n) so that an import gives them back,
// numbers as dword:%08x, other data as hex: (binary) or hex(N): with N the type in hex, bytes
// "%02x," with a backslash line break after every 21st byte past the first 22 but not after the last
// one. Lines end in CR LF.
#include <filesystem>
#include <optional>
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

// The code page of REGEDIT4 text. Other registry editors (Wine's among them) read a REGEDIT4 file
// in the ANSI code page of the machine, so the suite writes it in the prefix's ANSI code page, and
// in UTF-8, its own text, only while the prefix names none. A key or value the code page cannot hold
// whole is written there with '?' for what it cannot hold, after a comment line that keeps it exact
// for the suite's own import: kRegedit4ExactEntry and the entry in UTF-8 on one line (hex data not
// wrapped), its bytes from 0x80 on, control characters and '%' written as %XX. Registry editors
// skip comments. When the bytes of a file in an ANSI code page would also read as UTF-8, a comment
// after the first line names the code page ("; code page 949"); without one, text that is UTF-8 is
// read as UTF-8 and other text in the prefix's ANSI code page.
inline constexpr std::string_view kRegedit4ExactEntry = ";utf-8 ";
inline constexpr std::string_view kRegedit4CodePageComment = "; code page ";

// The code page a new REGEDIT4 file is written in: the prefix's ANSI code page, else UTF-8.
unsigned Regedit4CodePageForNewFile();
// The code page the bytes of a REGEDIT4 file are in: the one its comment names; UTF-8 when they
// are UTF-8; else the prefix's ANSI code page; nullopt when that is not known either.
std::optional<unsigned> Regedit4CodePageOf(std::string_view bytes);
// RegistryExportText in a code page (kUtf8CodePage gives the same text as above). A key the text
// cannot hold is left out with everything below it: one deeper than 512 levels, or one whose name
// holds a CR or LF (a section header is one line). *notWritten, when given, then says which and
// why, and the text is not the whole subtree: callers that need it whole fail.
std::string RegistryExportText(HKEY root, const std::string& rootName, const std::string& subPath, unsigned codePage,
                               std::string* notWritten = nullptr);
// A REGEDIT4 file of the header, the text of an earlier export (empty for a new file) and new
// sections, all in the code page, with the code-page comment when the bytes need it.
std::string Regedit4File(std::string_view earlier, std::string_view sections, unsigned codePage);

// Appends RegistryExportText to the export file, writing the "REGEDIT4" line first when the file is
// empty or missing; in the code page of the file (Regedit4CodePageOf), a new or plain-ASCII one in
// Regedit4CodePageForNewFile. The file is replaced whole, written beside it and renamed over it: an export
// that fails or is cut short leaves the file as it was. False when the file cannot be read or
// written, or is something else than a regular file (a folder, a FIFO, a device), and when a key
// of the subtree cannot be written (ERROR_INVALID_PARAMETER): such an export is never made.
bool AppendRegistryExport(const std::filesystem::path& file, HKEY root, const std::string& rootName,
                          const std::string& subPath);

}  // namespace platform
