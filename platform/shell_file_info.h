#pragma once
// What the shell shows about a file in its lists: the type name of the Type column and the short
// size of the Size column, as SHGetFileInfo(SHGFI_TYPENAME) and StrFormatByteSize give them.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The type name of a path: "File folder" for a folder (and for a link leaving its drive that leads
// to one); for a file, the name its class gives (HKEY_CLASSES_ROOT\.ext names the class, the class
// key's default value is its name), else the extension in upper case and " File" ("TXT File"), and
// "File" for a name without an extension. The path need not exist: a missing one is named as a file.
std::string shellTypeName(std::string_view path);

// A size as the shell writes it short: "0 bytes", "532 bytes", "1.30 KB", "22.9 KB", "119 KB",
// "2.28 MB", "2.23 GB" ... up to EB; three significant digits, cut rather than rounded.
std::string formatByteSize(uint64_t bytes);

}  // namespace platform
