/*
 * Builds a new Wine prefix from nothing. CreatePrefix checks the user name and that the target is
 * absent or an empty folder. It lays out dosdevices and drive_c from the tables below, then sets
 * WINEPREFIX to the new folder and writes the registry through KeyWriter: the version keys, the
 * environment, the shell folders, and the services and startup keys. The writes sit inside one
 * RegistryBatch committed at the end, and the first failing write throws and stops the rest.
 * PrefixSelection sets WINEPREFIX and puts back the previous value; applyPrefixOption reads
 * --windows and --user into PrefixOptions.
 */
#include "tools/teskarun-prefix/prefix_creator.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/well_known_keys.h"
#include "platform/windows_path.h"

namespace prefixtool {

namespace {

namespace fs = std::filesystem;
namespace keys = platform::keys;
using platform::HKEY;

// The folders of drive_c in a fresh prefix; "%USER%" is the profile's name. The profile's Desktop,
// Documents... are real folders here, not Wine's links to the Linux home.
const char* const kFolders[] = {
    "Program Files/Common Files/Microsoft Shared/TextConv",
    "Program Files/Common Files/System/ADO",
    "Program Files/Common Files/System/OLE DB",
    "Program Files/Internet Explorer",
    "Program Files/Windows Media Player",
    "Program Files/Windows NT/Accessories",
    "Program Files (x86)/Common Files",
    "ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp",
    "ProgramData/Microsoft/Windows/Start Menu/Programs/Administrative Tools",
    "ProgramData/Microsoft/Windows/Templates",
    "users/Public/Desktop",
    "users/Public/Documents",
    "users/Public/Music",
    "users/Public/Pictures",
    "users/Public/Videos",
    "users/%USER%/AppData/Local/Microsoft/Windows/History",
    "users/%USER%/AppData/Local/Microsoft/Windows/INetCache",
    "users/%USER%/AppData/Local/Microsoft/Windows/INetCookies",
    "users/%USER%/AppData/LocalLow",
    "users/%USER%/AppData/Roaming/Microsoft/Windows/Network Shortcuts",
    "users/%USER%/AppData/Roaming/Microsoft/Windows/Printer Shortcuts",
    "users/%USER%/AppData/Roaming/Microsoft/Windows/Recent",
    "users/%USER%/AppData/Roaming/Microsoft/Windows/SendTo",
    "users/%USER%/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/StartUp",
    "users/%USER%/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Administrative Tools",
    "users/%USER%/AppData/Roaming/Microsoft/Windows/Templates",
    "users/%USER%/Contacts",
    "users/%USER%/Desktop",
    "users/%USER%/Documents",
    "users/%USER%/Downloads",
    "users/%USER%/Favorites",
    "users/%USER%/Links",
    "users/%USER%/Music",
    "users/%USER%/Pictures",
    "users/%USER%/Saved Games",
    "users/%USER%/Searches",
    "users/%USER%/Temp",
    "users/%USER%/Videos",
    "windows/Fonts",
    "windows/globalization/sorting",
    "windows/help",
    "windows/inf",
    "windows/logs",
    "windows/performance/winsat/datastore",
    "windows/resources/themes/light",
    "windows/system32/drivers",
    "windows/syswow64",
    "windows/tasks",
    "windows/temp",
    "windows/twain_64",
    "windows/winsxs",
};

// Shell folders of the user: the value name and the place below the profile.
struct UserFolder {
  // The value name written under both the User Shell Folders and the Shell Folders key.
  const char* name;
  const char* belowProfile;
};
const UserFolder kUserFolders[] = {
    {"Administrative Tools", "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    {"AppData", "AppData\\Roaming"},
    {"Cache", "AppData\\Local\\Microsoft\\Windows\\INetCache"},
    {"Cookies", "AppData\\Local\\Microsoft\\Windows\\INetCookies"},
    {"Desktop", "Desktop"},
    {"Favorites", "Favorites"},
    {"History", "AppData\\Local\\Microsoft\\Windows\\History"},
    {"Local AppData", "AppData\\Local"},
    {"My Music", "Music"},
    {"My Pictures", "Pictures"},
    {"My Videos", "Videos"},
    {"NetHood", "AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"},
    {"Personal", "Documents"},
    {"PrintHood", "AppData\\Roaming\\Microsoft\\Windows\\Printer Shortcuts"},
    {"Programs", "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
    {"Recent", "AppData\\Roaming\\Microsoft\\Windows\\Recent"},
    {"SendTo", "AppData\\Roaming\\Microsoft\\Windows\\SendTo"},
    {"Start Menu", "AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
    {"StartUp", "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
    {"Templates", "AppData\\Roaming\\Microsoft\\Windows\\Templates"},
    {"{374DE290-123F-4565-9164-39C4925E467B}", "Downloads"},
    {"{4C5C32FF-BB9D-43B0-B5B4-2D72E54EAAA4}", "Saved Games"},
    {"{56784854-C6CB-462B-8169-88E350ACB882}", "Contacts"},
    {"{7D1D3A04-DEBB-4115-95CF-2F29DA2920DA}", "Searches"},
    {"{A520A1A4-1780-4FF6-BD18-167343C5AF16}", "AppData\\LocalLow"},
    {"{BFB9D5E0-C6A9-404C-B2B2-AE6DB6AF4968}", "Links"},
};

// Shell folders of all users: value name, expandable form, plain form.
struct CommonFolder {
  const char* name;
  const char* expandable;
  const char* plain;
};
// Written only under HKEY_LOCAL_MACHINE. The plain forms spell out drive C and the ProgramData and
// Public layout of kFolders, so a change there must be made in both.
const CommonFolder kCommonFolders[] = {
    {"Common Administrative Tools", "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    {"Common AppData", "%ProgramData%", "C:\\ProgramData"},
    {"Common Desktop", "%PUBLIC%\\Desktop", "C:\\users\\Public\\Desktop"},
    {"Common Documents", "%PUBLIC%\\Documents", "C:\\users\\Public\\Documents"},
    {"Common Programs", "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
    {"Common Start Menu", "%ProgramData%\\Microsoft\\Windows\\Start Menu",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
    {"Common StartUp", "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
    {"Common Templates", "%ProgramData%\\Microsoft\\Windows\\Templates",
     "C:\\ProgramData\\Microsoft\\Windows\\Templates"},
    {"CommonMusic", "%PUBLIC%\\Music", "C:\\users\\Public\\Music"},
    {"CommonPictures", "%PUBLIC%\\Pictures", "C:\\users\\Public\\Pictures"},
    {"CommonVideo", "%PUBLIC%\\Videos", "C:\\users\\Public\\Videos"},
};

// Each field becomes a value of the service's key; type is written unchanged as the Type DWORD.
struct Service {
  const char* name;
  const char* displayName;
  const char* imagePath;
  uint32_t type;
  uint32_t start;  // 2 automatic, 3 on demand, 4 disabled
};
// Each row becomes a key below the services key, and every service also gets ObjectName
// LocalSystem and ErrorControl 1.
const Service kServices[] = {
    {"Eventlog", "Event Log", "C:\\windows\\system32\\svchost.exe -k LocalServiceNetworkRestricted", 0x20, 2},
    {"MountMgr", "Mount Manager", "C:\\windows\\system32\\drivers\\mountmgr.sys", 0x1, 2},
    {"RpcSs", "Remote Procedure Call (RPC)", "C:\\windows\\system32\\rpcss.exe", 0x10, 2},
    {"Schedule", "Task Scheduler", "C:\\windows\\system32\\svchost.exe -k netsvcs", 0x20, 3},
    {"Spooler", "Print Spooler", "C:\\windows\\system32\\spoolsv.exe", 0x110, 3},
    {"wuauserv", "Automatic Updates", "C:\\windows\\system32\\wuauserv.exe", 0x20, 3},
};

// One row per --windows value. writeVersion takes the 95 branch whenever versionNumber is set, and
// then never reads the NT fields; NT rows leave versionNumber null.
struct VersionKeys {
  WindowsVersion version;
  const char* option;       // the --windows value
  const char* wineVersion;  // what Wine's own setting calls it
  const char* productName;
  // The NT family:
  const char* currentVersion;
  const char* buildNumber;
  const char* servicePack;
  // The 95 family:
  const char* versionNumber;
  const char* versionName;
};
// Also the list parseWindowsVersion matches against, so the option column is exactly the set of
// accepted --windows values.
const VersionKeys kVersions[] = {
    {WindowsVersion::Windows95, "95", "win95", "Microsoft Windows 95", nullptr, nullptr, nullptr, "4.00.950",
     "Windows 95"},
    {WindowsVersion::Windows98, "98", "win98", "Microsoft Windows 98", nullptr, nullptr, nullptr, "4.10.1998",
     "Windows 98"},
    {WindowsVersion::WindowsMe, "me", "winme", "Microsoft Windows Millennium Edition", nullptr, nullptr, nullptr,
     "4.90.3000", "Windows Millennium Edition"},
    {WindowsVersion::WindowsNT4, "nt4", "nt40", "Microsoft Windows NT", "4.0", "1381", "Service Pack 6a", nullptr,
     nullptr},
    {WindowsVersion::Windows2000, "2000", "win2k", "Microsoft Windows 2000", "5.0", "2195", "Service Pack 4", nullptr,
     nullptr},
    {WindowsVersion::WindowsXP, "xp", "winxp", "Microsoft Windows XP", "5.1", "2600", "Service Pack 3", nullptr,
     nullptr},
    {WindowsVersion::Windows7, "7", "win7", "Microsoft Windows 7", "6.1", "7601", "Service Pack 1", nullptr, nullptr},
};

// Throws only for an enum value that has no row in kVersions.
const VersionKeys& versionKeys(WindowsVersion version) {
  for (const VersionKeys& keys : kVersions)
    if (keys.version == version) return keys;
  throw std::logic_error("unknown Windows version");
}

// The next search starts after the inserted text, so a replacement that itself contains `what` is
// not replaced again. For example "users/%USER%/Desktop" with "ann" gives "users/ann/Desktop".
std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The name becomes the profile folder C:\users\<name> and part of registry values: it must be a
// name Windows would give a folder.
void checkUserName(const std::string& name) {
  // An empty problem from fileNameProblem means the name is accepted.
  if (const std::string problem = platform::fileNameProblem(name); !problem.empty())
    throw std::runtime_error("not a usable user name: \"" + name + "\" (" + problem + ")");
}

// Turns each registry call's error code into a std::runtime_error that names the key and value, so
// the first failed write ends CreatePrefix.
class KeyWriter {
 public:
  void text(HKEY root, const std::string& key, const std::string& name, const std::string& value,
            uint32_t type = platform::REG_SZ) {
    check(platform::RegWriteString(root, key, name, value, type), key, name);
  }
  void dword(HKEY root, const std::string& key, const std::string& name, uint32_t value) {
    check(platform::RegWriteDword(root, key, name, value), key, name);
  }
  void emptyKey(HKEY root, const std::string& key) {
    HKEY handle = nullptr;
    // Makes the key with no values and closes the handle at once, since only the key's presence is
    // wanted.
    check(platform::RegCreateKeyEx(root, key, platform::KEY_ALL_ACCESS, &handle), key, "");
    platform::RegCloseKey(handle);
  }

 private:
  // The message carries the numeric code and, when there is one, RegistryLastProblem's text; the
  // value name is left out for key-only writes such as emptyKey.
  static void check(long error, const std::string& key, const std::string& name) {
    if (error == platform::ERROR_SUCCESS) return;
    std::string reason = platform::RegistryLastProblem();
    throw std::runtime_error("cannot write " + key + (name.empty() ? "" : " " + name) + " (error " +
                             std::to_string(error) + (reason.empty() ? "" : ": " + reason) + ")");
  }
};

// dosdevices comes first. c: is a relative link to ../drive_c, made before drive_c exists and
// resolved once it does; z: points at the host root. The prefix was checked to be absent or empty,
// so no link already exists. Failures surface as filesystem_error, which CreatePrefix rewords.
void createFolders(const fs::path& prefix, const std::string& user) {
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
  // create_directories makes missing parents as well, so by the time the links below are made
  // their targets AppData/Local and INetCache already exist.
  for (const char* folder : kFolders) fs::create_directories(prefix / "drive_c" / replaceAll(folder, "%USER%", user));
  // The compatibility junctions Windows 7 keeps in a profile for programs that use the older names,
  // as links inside the drive (relative, so the prefix can move).
  const fs::path profile = prefix / "drive_c" / "users" / user;
  // A link target is relative to the link's own folder: "Local Settings" in the profile resolves
  // to profile/AppData/Local, and "Temporary Internet Files" in AppData/Local resolves to
  // AppData/Local/Microsoft/Windows/INetCache.
  fs::create_directory_symlink("AppData/Local", profile / "Local Settings");
  fs::create_directory_symlink("Microsoft/Windows/INetCache",
                               profile / "AppData" / "Local" / "Temporary Internet Files");
  // The two files every Windows folder holds; programs read their sections.
  for (const auto& [name, content] : {std::pair{"win.ini", "[windows]\r\n[fonts]\r\n[extensions]\r\n"},
                                      std::pair{"system.ini", "[mci]\r\n[drivers32]\r\n[boot]\r\n"}}) {
    // Binary mode keeps the CR LF line ends exactly as written.
    std::ofstream file(prefix / "drive_c" / "windows" / name, std::ios::binary);
    if (!(file << content)) throw std::runtime_error(std::string("cannot write windows/") + name);
  }
}

// The first pass writes to HKEY_CURRENT_USER with the bare key paths. The second writes to
// HKEY_USERS below kDefaultUser plus a backslash. Both passes get the same values, so the default
// profile's plain paths also name this user's folders.
void writeShellFolders(KeyWriter& writer, const std::string& profile) {
  const std::string userShellFolders = keys::kUserShellFolders;
  const std::string shellFolders = keys::kShellFolders;
  // The user's folders, in HKCU and in the profile new users are made from (HKEY_USERS\.Default).
  for (const std::string& base : {std::string(), std::string(keys::kDefaultUser) + "\\"}) {
    const HKEY root = base.empty() ? platform::HKEY_CURRENT_USER : platform::HKEY_USERS;
    for (const UserFolder& folder : kUserFolders) {
      writer.text(root, base + userShellFolders, folder.name, std::string("%USERPROFILE%\\") + folder.belowProfile,
                  platform::REG_EXPAND_SZ);
      writer.text(root, base + shellFolders, folder.name, profile + "\\" + folder.belowProfile);
    }
    // Fonts lives under C:\windows rather than the profile, so it is written outside the
    // kUserFolders table, and its expandable form is a fixed path.
    writer.text(root, base + userShellFolders, "Fonts", "C:\\windows\\Fonts", platform::REG_EXPAND_SZ);
    writer.text(root, base + shellFolders, "Fonts", "C:\\windows\\Fonts");
  }
  for (const CommonFolder& folder : kCommonFolders) {
    writer.text(platform::HKEY_LOCAL_MACHINE, userShellFolders, folder.name, folder.expandable,
                platform::REG_EXPAND_SZ);
    writer.text(platform::HKEY_LOCAL_MACHINE, shellFolders, folder.name, folder.plain);
  }
  // The machine-wide Common Favorites points into this user's profile, like the user's own
  // Favorites.
  writer.text(platform::HKEY_LOCAL_MACHINE, userShellFolders, "Common Favorites", "%USERPROFILE%\\Favorites",
              platform::REG_EXPAND_SZ);
  writer.text(platform::HKEY_LOCAL_MACHINE, shellFolders, "Common Favorites", profile + "\\Favorites");
}

// System values go under HKEY_LOCAL_MACHINE, and those that refer to %SystemRoot% are
// REG_EXPAND_SZ. The user's TEMP and TMP, and the volatile environment, are plain strings that
// spell out the profile path in full.
void writeEnvironment(KeyWriter& writer, const std::string& user, const std::string& profile) {
  const HKEY machine = platform::HKEY_LOCAL_MACHINE;
  const std::string system = keys::kSystemEnvironment;
  writer.text(machine, system, "ComSpec", "%SystemRoot%\\system32\\cmd.exe", platform::REG_EXPAND_SZ);
  writer.text(machine, system, "NUMBER_OF_PROCESSORS", "1");
  writer.text(machine, system, "OS", "Windows_NT");
  writer.text(machine, system, "PATH", "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\system32\\wbem",
              platform::REG_EXPAND_SZ);
  writer.text(machine, system, "PATHEXT", ".com;.exe;.bat;.cmd;.vbs;.vbe;.js;.jse;.wsf;.wsh");
  writer.text(machine, system, "PROCESSOR_ARCHITECTURE", "AMD64");
  writer.text(machine, system, "TEMP", "%SystemRoot%\\temp", platform::REG_EXPAND_SZ);
  writer.text(machine, system, "TMP", "%SystemRoot%\\temp", platform::REG_EXPAND_SZ);
  writer.text(machine, system, "windir", "%SystemRoot%", platform::REG_EXPAND_SZ);
  writer.text(machine, system, "winsysdir", "C:\\windows\\system32");

  const HKEY userRoot = platform::HKEY_CURRENT_USER;
  writer.text(userRoot, keys::kUserEnvironment, "TEMP", profile + "\\Temp");
  writer.text(userRoot, keys::kUserEnvironment, "TMP", profile + "\\Temp");
  const std::string volatileEnvironment = keys::kVolatileEnvironment;
  writer.text(userRoot, volatileEnvironment, "APPDATA", profile + "\\AppData\\Roaming");
  writer.text(userRoot, volatileEnvironment, "HOMEDRIVE", "C:");
  writer.text(userRoot, volatileEnvironment, "HOMEPATH", "\\users\\" + user);
  writer.text(userRoot, volatileEnvironment, "LOCALAPPDATA", profile + "\\AppData\\Local");
  writer.text(userRoot, volatileEnvironment, "USERNAME", user);
  writer.text(userRoot, volatileEnvironment, "USERPROFILE", profile);
}

// The Program Files values and Wine's own Version setting (for example "win7") are written for
// every version. Only the NT family goes on to the Windows NT key, ProfileList, the user's profile
// entry and ProductOptions; for "xp" that means CurrentVersion 5.1, build 2600 and Service Pack 3.
void writeVersion(KeyWriter& writer, const VersionKeys& version, const std::string& profile) {
  const HKEY machine = platform::HKEY_LOCAL_MACHINE;
  const std::string windows = keys::kWindowsCurrentVersion;
  writer.text(machine, windows, "CommonFilesDir", "C:\\Program Files\\Common Files");
  writer.text(machine, windows, "CommonFilesDir (x86)", "C:\\Program Files (x86)\\Common Files");
  writer.text(machine, windows, "ProgramFilesDir", "C:\\Program Files");
  writer.text(machine, windows, "ProgramFilesDir (x86)", "C:\\Program Files (x86)");
  writer.text(machine, windows, "ProgramFilesPath", "%ProgramFiles%", platform::REG_EXPAND_SZ);
  writer.text(platform::HKEY_CURRENT_USER, keys::kWine, "Version", version.wineVersion);
  // The early return leaves out every NT-only key, including ProfileList and ProductOptions.
  if (version.versionNumber) {
    // The 95 family keeps its version here and has no Windows NT key at all.
    writer.text(machine, windows, "VersionNumber", version.versionNumber);
    writer.text(machine, windows, "Version", version.versionName);
    writer.text(machine, windows, "ProductName", version.productName);
    writer.text(machine, windows, "SubVersionNumber", "");
    writer.text(machine, windows, "SystemRoot", "C:\\windows");
    return;
  }
  const std::string nt = keys::kWindowsNtCurrentVersion;
  writer.text(machine, nt, "CurrentVersion", version.currentVersion);
  // Both build values take the same number from the row.
  writer.text(machine, nt, "CurrentBuild", version.buildNumber);
  writer.text(machine, nt, "CurrentBuildNumber", version.buildNumber);
  writer.text(machine, nt, "CSDVersion", version.servicePack);
  writer.text(machine, nt, "CurrentType", "Uniprocessor Free");
  writer.text(machine, nt, "ProductName", version.productName);
  writer.text(machine, nt, "RegisteredOrganization", "");
  writer.text(machine, nt, "RegisteredOwner", "");
  writer.text(machine, nt, "SystemRoot", "C:\\windows");
  writer.text(machine, keys::kProfileList, "ProfilesDirectory", "C:\\users", platform::REG_EXPAND_SZ);
  writer.text(machine, keys::kProfileList, "ProgramData", "C:\\ProgramData", platform::REG_EXPAND_SZ);
  writer.text(machine, keys::kProfileList, "Public", "C:\\users\\Public", platform::REG_EXPAND_SZ);
  writer.text(machine, keys::kUserProfile, "ProfileImagePath", profile);
  writer.dword(machine, keys::kUserProfile, "Flags", 0);
  writer.text(machine, keys::kProductOptions, "ProductType", "WinNT");
}

// Writes each service's key, sets Select\Current to 1 and a fixed computer name. It then creates
// the Session Manager key, and the Run and RunOnce keys under both HKLM and HKCU, without values.
void writeServicesAndStartup(KeyWriter& writer) {
  const HKEY machine = platform::HKEY_LOCAL_MACHINE;
  for (const Service& service : kServices) {
    const std::string key = std::string(keys::kServices) + "\\" + service.name;
    writer.text(machine, key, "DisplayName", service.displayName);
    writer.text(machine, key, "ImagePath", service.imagePath);
    writer.text(machine, key, "ObjectName", "LocalSystem");
    writer.dword(machine, key, "ErrorControl", 1);
    writer.dword(machine, key, "Start", service.start);
    writer.dword(machine, key, "Type", service.type);
  }
  writer.dword(machine, keys::kSelect, "Current", 1);
  writer.text(machine, keys::kComputerName, "ComputerName", "TESKAR-PC");
  writer.emptyKey(machine, keys::kSessionManager);
  for (const HKEY root : {machine, platform::HKEY_CURRENT_USER}) {
    writer.emptyKey(root, keys::kRun);
    writer.emptyKey(root, keys::kRunOnce);
  }
}

}  // namespace

PrefixSelection::PrefixSelection(const fs::path& prefix) {
  // Saved so the destructor can restore it. The change is to the whole process's environment, so
  // selections must end in the reverse order of their making.
  if (const char* previous = std::getenv("WINEPREFIX")) previous_ = previous;
  setenv("WINEPREFIX", prefix.c_str(), 1);
}

// Puts back the saved value, or removes WINEPREFIX when there was none before.
PrefixSelection::~PrefixSelection() {
  if (previous_)
    setenv("WINEPREFIX", previous_->c_str(), 1);
  else
    unsetenv("WINEPREFIX");
}

// Exact, case-sensitive match against the option column: "xp" is accepted, "XP" is not.
std::optional<WindowsVersion> parseWindowsVersion(std::string_view text) {
  for (const VersionKeys& keys : kVersions)
    if (text == keys.option) return keys.version;
  return std::nullopt;
}

// Any other option returns NotAPrefixOption, so callers can pass all given options through. --user
// takes any value here; an empty one falls back to the host user when the prefix is created, and
// checkUserName rejects a bad name only then.
PrefixOptionUse applyPrefixOption(std::string_view option, std::string_view value, PrefixOptions& options) {
  if (option == "--windows") {
    const auto version = parseWindowsVersion(value);
    if (!version) return PrefixOptionUse::BadValue;
    options.windows = *version;
    return PrefixOptionUse::Applied;
  }
  if (option == "--user") {
    options.userName = value;
    return PrefixOptionUse::Applied;
  }
  return PrefixOptionUse::NotAPrefixOption;
}

void CreatePrefix(const fs::path& dir, const PrefixOptions& options) {
  // An empty userName means the host user's name, which is then checked like any given name.
  const std::string user = options.userName.empty() ? platform::hostUserName() : options.userName;
  checkUserName(user);
  std::error_code error;
  const fs::path prefix = fs::absolute(dir, error);
  if (error) throw std::runtime_error("cannot use " + dir.string() + ": " + error.message());
  // A missing folder is accepted and made by createFolders; an existing file, or a non-empty
  // folder, is refused before anything is written.
  if (fs::exists(prefix) && !(fs::is_directory(prefix) && fs::is_empty(prefix)))
    throw std::runtime_error(prefix.string() + " exists and is not an empty folder");
  try {
    createFolders(prefix, user);
  } catch (const fs::filesystem_error& failure) {
    throw std::runtime_error(std::string("cannot create the folders: ") + failure.what());
  }

  // The profile's Windows path, used in every plain registry value that names it.
  const std::string profile = "C:\\users\\" + user;
  // Made before the batch and the writes, and destroyed after the batch, so WINEPREFIX still names
  // the new prefix until the batch has ended. A throwing write skips Commit.
  PrefixSelection selection(prefix);
  platform::RegistryBatch batch;  // one save per hive
  KeyWriter writer;
  // The --windows choice selects the row; versionKeys throws only for a version missing from
  // kVersions.
  writeVersion(writer, versionKeys(options.windows), profile);
  writeEnvironment(writer, user, profile);
  writeShellFolders(writer, profile);
  writeServicesAndStartup(writer);
  // Commit's error code is reported as a number; ERROR_SUCCESS means every hive was saved.
  if (const long saved = batch.Commit(); saved != platform::ERROR_SUCCESS)
    throw std::runtime_error("cannot save the registry (error " + std::to_string(saved) + ")");
}

}  // namespace prefixtool
