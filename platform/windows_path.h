#pragma once
// Windows path texts and the one case mapping of the suite. Pure string work: nothing here touches
// the machine (paths.h maps a Windows path to its host file). Case is folded for ASCII letters only,
// as Windows compares the suite's names; Korean and other multi-byte text has no case and passes
// through unchanged, whatever the process's locale.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

char asciiLower(char c);
char asciiUpper(char c);
// 'A'-'Z' or 'a'-'z' (a drive letter), whatever the process's locale says of other bytes.
bool isAsciiLetter(char c);
std::string asciiLowered(std::string_view text);
std::string asciiUppered(std::string_view text);

// Comparisons without regard to ASCII case. compareIgnoringCase orders like strcmp (<0, 0, >0).
bool equalsIgnoringCase(std::string_view a, std::string_view b);
int compareIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);
// Position of needle in text, or std::string_view::npos.
size_t findIgnoringCase(std::string_view text, std::string_view needle);

bool isPathSeparator(char c);  // "\" or "/"

// "C:\a\b.txt" -> "b.txt"; a path ending in a separator has an empty leaf.
std::string_view leafName(std::string_view path);
// "C:\a\b.txt" -> "C:\a"; "C:\a" -> "C:\" (a drive root keeps its backslash); "b.txt" -> "".
std::string parentFolder(std::string_view path);
// The text before the leaf's separator, as written: "C:\a\b.txt" -> "C:\a", "C:\b.txt" -> "C:",
// "b.txt" -> "". With leafName it splits a path in two at its last separator.
std::string_view folderOf(std::string_view path);
// folder and name with exactly one separator between them ("\", or "/" for a host folder).
std::string joinPath(std::string_view folder, std::string_view name);
// The extension of the leaf with its dot, as written ("C:\a\b.TXT" -> ".TXT"); "" when none or when
// the only dot starts the name (".profile").
std::string_view extensionOf(std::string_view path);
// The path without trailing separators, except a drive root's ("C:\\" stays "C:\").
std::string withoutTrailingSeparator(std::string_view path);

// True when path is folder itself or lies below it, by whole components and without regard to
// case ("C:\Teskarun2" is not within "C:\Teskarun"); either separator counts.
bool isWithinFolder(std::string_view path, std::string_view folder);

// Why Windows refuses a name for a new file or folder: an empty name, "." or "..", a character it
// never allows in a name (control characters and \ / : * ? " < > |), a reserved device name (CON,
// PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, also with an extension: "nul.txt" is the device too), or a
// last character that is a dot or a blank (Windows drops it, so another name would be made).
// Empty when Windows takes the name as it is.
std::string fileNameProblem(std::string_view name);

// Host file names and their Windows names. A host name may hold characters Windows allows in no
// name (the control characters 1-31 and " * : < > ? \ |); each becomes the private-use character
// U+F000 plus its code (":" is U+F03A), as file servers show such names, so that every host file has
// a Windows name and is listed, scanned and treated like any other. So that no two host names share
// a Windows name, a host name that already holds U+F000 or one of those private-use characters keeps
// it behind the escape U+F000 (host U+F03A is Windows U+F000 U+F03A). Every host name maps and comes
// back byte for byte; bytes that are no UTF-8 pass through unchanged.
std::string windowsNameOf(std::string_view hostName);
// The host name a Windows name stands for; nullopt when no host name maps to it: it holds a character
// Windows forbids ("/" included), or U+F000 that escapes nothing.
std::optional<std::string> hostNameOf(std::string_view windowsName);

}  // namespace platform
