/*
 * Answers where the shell's special folders lie. A table maps each CSIDL number to a registry
 * root, a value name and a default path, and folderPath reads User Shell Folders, then Shell
 * Folders, then falls back to the default, expanding environment references and trimming trailing
 * separators. getSpecialFolderPath finds the table row and can create the folder tree, while
 * userOwnFolders reads a separate list of values naming the user's and Public's own folders.
 * Nothing is cached, so each call reads the registry and environment again.
 */
#include "platform/shell_folders.h"

#include <array>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/well_known_keys.h"
#include "platform/windows_path.h"

namespace platform {

namespace {

constexpr const char* kUserShellFoldersKey = keys::kUserShellFolders;
constexpr const char* kShellFoldersKey = keys::kShellFolders;

// Chooses where a folder's value is read: User from HKEY_CURRENT_USER, Machine from
// HKEY_LOCAL_MACHINE, and Environment only from the default path, never the registry.
enum class Scope { User, Machine, Environment };

struct SpecialFolder {
  int csidl;
  Scope scope;
  const char* valueName;    // in (User) Shell Folders; unused for Scope::Environment
  const char* defaultPath;  // Wine's default, expanded against the environment
};

// The folders and Wine's defaults for them (the layout of a fresh prefix).
const std::array kFolders = {
    SpecialFolder{CSIDL_DESKTOP, Scope::User, "Desktop", "%USERPROFILE%\\Desktop"},
    SpecialFolder{CSIDL_DESKTOPDIRECTORY, Scope::User, "Desktop", "%USERPROFILE%\\Desktop"},
    SpecialFolder{CSIDL_PROGRAMS, Scope::User, "Programs", "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs"},
    SpecialFolder{CSIDL_PERSONAL, Scope::User, "Personal", "%USERPROFILE%\\Documents"},
    SpecialFolder{CSIDL_FAVORITES, Scope::User, "Favorites", "%USERPROFILE%\\Favorites"},
    SpecialFolder{CSIDL_STARTUP, Scope::User, "StartUp",
                  "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
    SpecialFolder{CSIDL_RECENT, Scope::User, "Recent", "%APPDATA%\\Microsoft\\Windows\\Recent"},
    SpecialFolder{CSIDL_SENDTO, Scope::User, "SendTo", "%APPDATA%\\Microsoft\\Windows\\SendTo"},
    SpecialFolder{CSIDL_STARTMENU, Scope::User, "Start Menu", "%APPDATA%\\Microsoft\\Windows\\Start Menu"},
    SpecialFolder{CSIDL_MYMUSIC, Scope::User, "My Music", "%USERPROFILE%\\Music"},
    SpecialFolder{CSIDL_MYVIDEO, Scope::User, "My Videos", "%USERPROFILE%\\Videos"},
    SpecialFolder{CSIDL_MYPICTURES, Scope::User, "My Pictures", "%USERPROFILE%\\Pictures"},
    SpecialFolder{CSIDL_NETHOOD, Scope::User, "NetHood", "%APPDATA%\\Microsoft\\Windows\\Network Shortcuts"},
    SpecialFolder{CSIDL_PRINTHOOD, Scope::User, "PrintHood", "%APPDATA%\\Microsoft\\Windows\\Printer Shortcuts"},
    SpecialFolder{CSIDL_FONTS, Scope::User, "Fonts", "%windir%\\Fonts"},
    SpecialFolder{CSIDL_TEMPLATES, Scope::User, "Templates", "%APPDATA%\\Microsoft\\Windows\\Templates"},
    SpecialFolder{CSIDL_APPDATA, Scope::User, "AppData", "%USERPROFILE%\\AppData\\Roaming"},
    SpecialFolder{CSIDL_LOCAL_APPDATA, Scope::User, "Local AppData", "%USERPROFILE%\\AppData\\Local"},
    SpecialFolder{CSIDL_INTERNET_CACHE, Scope::User, "Cache", "%LOCALAPPDATA%\\Microsoft\\Windows\\INetCache"},
    SpecialFolder{CSIDL_COOKIES, Scope::User, "Cookies", "%LOCALAPPDATA%\\Microsoft\\Windows\\INetCookies"},
    SpecialFolder{CSIDL_HISTORY, Scope::User, "History", "%LOCALAPPDATA%\\Microsoft\\Windows\\History"},
    SpecialFolder{CSIDL_ADMINTOOLS, Scope::User, "Administrative Tools",
                  "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    SpecialFolder{CSIDL_COMMON_STARTMENU, Scope::Machine, "Common Start Menu",
                  "%ProgramData%\\Microsoft\\Windows\\Start Menu"},
    SpecialFolder{CSIDL_COMMON_PROGRAMS, Scope::Machine, "Common Programs",
                  "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs"},
    SpecialFolder{CSIDL_COMMON_STARTUP, Scope::Machine, "Common StartUp",
                  "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
    SpecialFolder{CSIDL_COMMON_DESKTOPDIRECTORY, Scope::Machine, "Common Desktop", "%PUBLIC%\\Desktop"},
    SpecialFolder{CSIDL_COMMON_FAVORITES, Scope::Machine, "Common Favorites", "%USERPROFILE%\\Favorites"},
    SpecialFolder{CSIDL_COMMON_APPDATA, Scope::Machine, "Common AppData", "%ProgramData%"},
    SpecialFolder{CSIDL_COMMON_TEMPLATES, Scope::Machine, "Common Templates",
                  "%ProgramData%\\Microsoft\\Windows\\Templates"},
    SpecialFolder{CSIDL_COMMON_DOCUMENTS, Scope::Machine, "Common Documents", "%PUBLIC%\\Documents"},
    SpecialFolder{CSIDL_COMMON_ADMINTOOLS, Scope::Machine, "Common Administrative Tools",
                  "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    SpecialFolder{CSIDL_WINDOWS, Scope::Environment, nullptr, "%SystemRoot%"},
    SpecialFolder{CSIDL_SYSTEM, Scope::Environment, nullptr, "%SystemRoot%\\system32"},
    SpecialFolder{CSIDL_PROGRAM_FILES, Scope::Environment, nullptr, "%ProgramFiles%"},
    SpecialFolder{CSIDL_PROGRAM_FILES_COMMON, Scope::Environment, nullptr, "%CommonProgramFiles%"},
    SpecialFolder{CSIDL_PROFILE, Scope::Environment, nullptr, "%USERPROFILE%"},
};

std::string withoutTrailingSeparator(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

// As the shell reads it: User Shell Folders (expandable), then Shell Folders, then the default.
std::string folderPath(const SpecialFolder& folder) {
  if (folder.scope != Scope::Environment) {
    const HKEY root = folder.scope == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // The first key holding a non-empty value wins; a value that is empty or missing in both keys
    // falls through to the default.
    for (const char* key : {kUserShellFoldersKey, kShellFoldersKey}) {
      if (auto value = RegReadString(root, key, folder.valueName); value && !value->empty())
        return withoutTrailingSeparator(expandEnvironmentStrings(*value));
    }
  }
  // This is also the only path taken for Scope::Environment rows, whose valueName is null and is
  // never read.
  return withoutTrailingSeparator(expandEnvironmentStrings(folder.defaultPath));
}

// Creates the folder and every missing parent; true when it exists at the end.
bool createFolderTree(const std::string& path) {
  // Recurses up through parentFolder until an existing folder is met, then creates each level on
  // the way back down.
  if (directoryExists(path)) return true;
  const std::string parent = parentFolder(path);
  // An empty parent, or one equal to the path itself (a root), ends the recursion so it cannot
  // loop at the top.
  if (!parent.empty() && parent != path && !createFolderTree(parent)) return false;
  // ERROR_ALREADY_EXISTS counts as success, so a folder made elsewhere between the check and the
  // create does not fail the call.
  return createDirectory(path) || lastError() == ERROR_ALREADY_EXISTS;
}

// The values of User Shell Folders that name the user's own folders, of the user and of Public.
// Wine names the videos "My Videos", older systems "My Video".
constexpr const char* kUserOwnFolderValues[] = {"Desktop",
                                                "Personal",
                                                "My Music",
                                                "My Pictures",
                                                "My Videos",
                                                "My Video",
                                                "{374DE290-123F-4565-9164-39C4925E467B}",  // Downloads
                                                "Templates"};
// Read from HKEY_LOCAL_MACHINE's User Shell Folders by userOwnFolders, after the user's values,
// with the names matched exactly as spelled here.
constexpr const char* kPublicOwnFolderValues[] = {"Common Desktop", "Common Documents", "CommonMusic",
                                                  "CommonPictures", "CommonVideo",      "Common Templates"};

}  // namespace

// Reads only User Shell Folders, not Shell Folders or the defaults. The result lists the user's
// folders first, then Public's, each in table order, without removing duplicates: a system with
// both "My Videos" and "My Video" gives two entries.
std::vector<std::string> userOwnFolders() {
  std::vector<std::string> folders;
  auto read = [&](HKEY root, const auto& names) {
    for (const char* name : names)
      if (auto value = RegReadString(root, kUserShellFoldersKey, name); value && !value->empty())
        folders.push_back(withoutTrailingSeparator(expandEnvironmentStrings(*value)));
  };
  read(HKEY_CURRENT_USER, kUserOwnFolderValues);
  read(HKEY_LOCAL_MACHINE, kPublicOwnFolderValues);
  return folders;
}

// SystemRoot comes from the environment, not the registry; systemDirectory builds on this result.
std::string windowsDirectory() { return withoutTrailingSeparator(expandEnvironmentStrings("%SystemRoot%")); }

std::string systemDirectory() { return windowsDirectory() + "\\system32"; }

std::optional<std::string> getSpecialFolderPath(int csidl, bool create) {
  // The flag may come inside csidl or as the argument. It is stripped before matching, so
  // CSIDL_PERSONAL | CSIDL_FLAG_CREATE (0x8005) matches the 0x05 row and creates the folder.
  create = create || (csidl & CSIDL_FLAG_CREATE);
  csidl &= ~CSIDL_FLAG_CREATE;
  // The first row with the number is used; CSIDL_DESKTOP and CSIDL_DESKTOPDIRECTORY have rows of
  // their own that read the same value.
  for (const SpecialFolder& folder : kFolders) {
    if (folder.csidl != csidl) continue;
    std::string path = folderPath(folder);
    // A folder that could not be created answers nullopt rather than a path that does not exist.
    if (create && !createFolderTree(path)) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

}  // namespace platform
