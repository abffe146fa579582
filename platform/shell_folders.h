#pragma once
// The folders Windows names: the Windows and system folders and the shell's special folders,
// read from where Windows and Wine keep them in the registry, with Wine's defaults when missing.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// GetWindowsDirectory: SystemRoot ("C:\windows"), no trailing backslash.
std::string windowsDirectory();
// GetSystemDirectory: the Windows folder's system32.
std::string systemDirectory();

// Special folder numbers (CSIDL values of the shell).
constexpr int CSIDL_DESKTOP = 0x00, CSIDL_PROGRAMS = 0x02, CSIDL_PERSONAL = 0x05, CSIDL_FAVORITES = 0x06,
              CSIDL_STARTUP = 0x07, CSIDL_RECENT = 0x08, CSIDL_SENDTO = 0x09, CSIDL_STARTMENU = 0x0b,
              CSIDL_MYMUSIC = 0x0d, CSIDL_MYVIDEO = 0x0e, CSIDL_DESKTOPDIRECTORY = 0x10, CSIDL_NETHOOD = 0x13,
              CSIDL_FONTS = 0x14, CSIDL_TEMPLATES = 0x15, CSIDL_COMMON_STARTMENU = 0x16, CSIDL_COMMON_PROGRAMS = 0x17,
              CSIDL_COMMON_STARTUP = 0x18, CSIDL_COMMON_DESKTOPDIRECTORY = 0x19, CSIDL_APPDATA = 0x1a,
              CSIDL_PRINTHOOD = 0x1b, CSIDL_LOCAL_APPDATA = 0x1c, CSIDL_COMMON_FAVORITES = 0x1f,
              CSIDL_INTERNET_CACHE = 0x20, CSIDL_COOKIES = 0x21, CSIDL_HISTORY = 0x22, CSIDL_COMMON_APPDATA = 0x23,
              CSIDL_WINDOWS = 0x24, CSIDL_SYSTEM = 0x25, CSIDL_PROGRAM_FILES = 0x26, CSIDL_MYPICTURES = 0x27,
              CSIDL_PROFILE = 0x28, CSIDL_PROGRAM_FILES_COMMON = 0x2b, CSIDL_COMMON_TEMPLATES = 0x2d,
              CSIDL_COMMON_DOCUMENTS = 0x2e, CSIDL_COMMON_ADMINTOOLS = 0x2f, CSIDL_ADMINTOOLS = 0x30,
              CSIDL_FLAG_CREATE = 0x8000;

// SHGetSpecialFolderPath: the folder's Windows path, no trailing backslash; nullopt for a number
// this machine does not know. With create (or CSIDL_FLAG_CREATE in csidl) a missing folder is
// created with its parents; the path is answered only if that worked.
std::optional<std::string> getSpecialFolderPath(int csidl, bool create = false);

// The user's own folders and Public's, as the User Shell Folders values name them (expanded, no
// trailing backslash): Desktop, Documents, Downloads, Music, Pictures, Videos and Templates. Wine
// makes the user's ones links to the user's host folders; such a link is that folder
// (platform/paths.h). Folders whose value is missing or empty are left out.
std::vector<std::string> userOwnFolders();

}  // namespace platform
