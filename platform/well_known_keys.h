/*
 * Names registry key paths as compile-time constants. Each "...Name" constant is one path segment.
 * Each full path is either spelled out or assembled by joinKeys from earlier constants, so
 * kShellFolders builds on kExplorer, which builds on kWindowsCurrentVersion. JoinedKey computes
 * the joined length with a fold over textLength, fills a static std::array with the parts and
 * single backslashes, and joinKeys exposes a pointer into that array. Parts are template arguments
 * taken by reference, so a constant can only be joined after it is declared, and a joined result
 * can itself serve as a part.
 */
#pragma once
// The registry keys the suite reads and writes by a fixed path, each written once. Longer paths are
// built from shorter ones at compile time (joinKeys), so "Software\Microsoft\Windows\CurrentVersion"
// is spelled in one place and every Run key, Explorer key and shell-folder key derives from it.
//
// Every constant is a NUL-terminated const char*, usable wherever a key path text is:
//   platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, platform::keys::kRun, KEY_READ, &key);
//   std::string(platform::keys::kServices) + "\\" + serviceName
// Paths are relative to the root named in the comment; look-ups ignore case, so the spelling here is
// the one a fresh machine's hives use. Engines include common/registry/well_known_keys.h.
#include <array>
#include <cstddef>

namespace platform::keys {

namespace detail {
// Counts characters up to the first NUL one at a time, so it can run during constant evaluation:
// textLength("Run") is 3. The text must be NUL-terminated, because nothing else bounds the loop.
constexpr size_t textLength(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// The template arguments are references to the pointer variables, not to the texts. That is why
// each part must be a named const char* with static storage, and why each distinct list of parts
// gets its own instantiation and its own array.
template <const char* const&... parts>
struct JoinedKey {
  // The parts' lengths plus one backslash between each pair. For kWindowsCurrentVersion (41
  // characters) and kRunName (3 characters) this is 41 + 3 + 2 - 1 = 45.
  static constexpr size_t length = (textLength(parts) + ...) + sizeof...(parts) - 1;
  // Filled by an immediately invoked lambda during constant initialization. The one extra slot
  // holds the terminating NUL, so the Run path takes 46 chars.
  static constexpr std::array<char, length + 1> text = [] {
    std::array<char, length + 1> joined{};
    size_t at = 0;
    const auto append = [&](const char* part) {
      // A backslash goes before every part except the first, so no separator leads the result.
      // Parts such as "Shell Extensions\\Approved" carry inner backslashes, which textLength has
      // already counted.
      if (at != 0) joined[at++] = '\\';
      for (size_t i = 0; part[i] != '\0'; ++i) joined[at++] = part[i];
    };
    (append(parts), ...);
    // Ends the text right after the last part copied.
    joined[at] = '\0';
    return joined;
  }();
};
}  // namespace detail

// parts joined by single backslashes: joinKeys<kWindowsCurrentVersion, kRunName> is
// "Software\Microsoft\Windows\CurrentVersion\Run". Every part must be a constant of this kind (a
// const char* variable with static storage).
template <const char* const&... parts>
inline constexpr const char* joinKeys = detail::JoinedKey<parts...>::text.data();

// ---- Root names, as export files, backup lists and reports write them -------------------------------
inline constexpr const char* kClassesRootName = "HKEY_CLASSES_ROOT";
// Each of these is the complete name of a root, not a path below one, and no joinKeys here uses
// any of them as a part.
inline constexpr const char* kCurrentUserName = "HKEY_CURRENT_USER";
inline constexpr const char* kLocalMachineName = "HKEY_LOCAL_MACHINE";
inline constexpr const char* kUsersName = "HKEY_USERS";
inline constexpr const char* kPerformanceDataName = "HKEY_PERFORMANCE_DATA";
inline constexpr const char* kCurrentConfigName = "HKEY_CURRENT_CONFIG";
inline constexpr const char* kDynDataName = "HKEY_DYN_DATA";

// ---- Below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER alike ------------------------------------------
inline constexpr const char* kSoftware = "Software";
inline constexpr const char* kMicrosoftName = "Microsoft";
// Joins to "Software\Microsoft", the base of the Internet Explorer, MediaPlayer, code store,
// Active Setup and RAS AutoDial keys below.
inline constexpr const char* kMicrosoft = joinKeys<kSoftware, kMicrosoftName>;
// Spelled out in full rather than joined from kMicrosoft. Every constant joined to it, from kRun
// through kSharedTaskScheduler, inherits this exact text, so changing it moves all of them.
inline constexpr const char* kWindowsCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

// The autorun keys: six names below kWindowsCurrentVersion, under the machine and under the user.
inline constexpr const char* kRunName = "Run";
inline constexpr const char* kRunExName = "RunEx";
inline constexpr const char* kRunOnceName = "RunOnce";
inline constexpr const char* kRunOnceExName = "RunOnceEx";
inline constexpr const char* kRunServicesName = "RunServices";
inline constexpr const char* kRunServicesOnceName = "RunServicesOnce";
// Each full autorun path is the base plus one leaf: kRun is
// "Software\Microsoft\Windows\CurrentVersion\Run". No root is included, so the same constant
// serves under both HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
inline constexpr const char* kRun = joinKeys<kWindowsCurrentVersion, kRunName>;
inline constexpr const char* kRunEx = joinKeys<kWindowsCurrentVersion, kRunExName>;
inline constexpr const char* kRunOnce = joinKeys<kWindowsCurrentVersion, kRunOnceName>;
inline constexpr const char* kRunOnceEx = joinKeys<kWindowsCurrentVersion, kRunOnceExName>;
inline constexpr const char* kRunServices = joinKeys<kWindowsCurrentVersion, kRunServicesName>;
inline constexpr const char* kRunServicesOnce = joinKeys<kWindowsCurrentVersion, kRunServicesOnceName>;
// In the order the startup programs are listed and reported.
inline constexpr std::array<const char*, 6> kAutorunKeyNames = {kRunName,       kRunExName,       kRunOnceName,
                                                                kRunOnceExName, kRunServicesName, kRunServicesOnceName};
// Kept in the same order as kAutorunKeyNames, so kAutorunKeyNames[i] is the leaf of
// kAutorunKeys[i]. Both arrays hold six entries and must change together.
inline constexpr std::array<const char*, 6> kAutorunKeys = {kRun,       kRunEx,       kRunOnce,
                                                            kRunOnceEx, kRunServices, kRunServicesOnce};

inline constexpr const char* kAppPathsName = "App Paths";
inline constexpr const char* kAppPaths = joinKeys<kWindowsCurrentVersion, kAppPathsName>;
inline constexpr const char* kUninstallName = "Uninstall";
inline constexpr const char* kUninstall = joinKeys<kWindowsCurrentVersion, kUninstallName>;
inline constexpr const char* kShellExtensionsApprovedName = "Shell Extensions\\Approved";
// The name holds two segments, so the result is "...\CurrentVersion\Shell Extensions\Approved",
// one level deeper than its neighbours.
inline constexpr const char* kShellExtensionsApproved = joinKeys<kWindowsCurrentVersion, kShellExtensionsApprovedName>;
inline constexpr const char* kShellServiceObjectDelayLoadName = "ShellServiceObjectDelayLoad";
inline constexpr const char* kShellServiceObjectDelayLoad =
    joinKeys<kWindowsCurrentVersion, kShellServiceObjectDelayLoadName>;
inline constexpr const char* kModuleUsageName = "ModuleUsage";
inline constexpr const char* kModuleUsage = joinKeys<kWindowsCurrentVersion, kModuleUsageName>;
inline constexpr const char* kPoliciesName = "Policies";
inline constexpr const char* kPolicies = joinKeys<kWindowsCurrentVersion, kPoliciesName>;

inline constexpr const char* kExplorerName = "Explorer";
inline constexpr const char* kExplorer = joinKeys<kWindowsCurrentVersion, kExplorerName>;
inline constexpr const char* kShellFoldersName = "Shell Folders";
// Joined to kExplorer, itself a joinKeys result, giving "...\CurrentVersion\Explorer\Shell
// Folders".
inline constexpr const char* kShellFolders = joinKeys<kExplorer, kShellFoldersName>;
inline constexpr const char* kUserShellFoldersName = "User Shell Folders";
inline constexpr const char* kUserShellFolders = joinKeys<kExplorer, kUserShellFoldersName>;
inline constexpr const char* kRunMruName = "RunMRU";
inline constexpr const char* kRunMru = joinKeys<kExplorer, kRunMruName>;
inline constexpr const char* kRecentDocsName = "RecentDocs";
inline constexpr const char* kRecentDocs = joinKeys<kExplorer, kRecentDocsName>;
inline constexpr const char* kOpenSaveMruName = "ComDlg32\\OpenSaveMRU";
// "ComDlg32\OpenSaveMRU" adds two segments below Explorer, not one.
inline constexpr const char* kOpenSaveMru = joinKeys<kExplorer, kOpenSaveMruName>;
inline constexpr const char* kExplorerAdvancedName = "Advanced";
inline constexpr const char* kExplorerAdvanced = joinKeys<kExplorer, kExplorerAdvancedName>;
inline constexpr const char* kBrowserHelperObjectsName = "Browser Helper Objects";
inline constexpr const char* kBrowserHelperObjects = joinKeys<kExplorer, kBrowserHelperObjectsName>;
inline constexpr const char* kShellExecuteHooksName = "ShellExecuteHooks";
inline constexpr const char* kShellExecuteHooks = joinKeys<kExplorer, kShellExecuteHooksName>;
inline constexpr const char* kSharedTaskSchedulerName = "SharedTaskScheduler";
inline constexpr const char* kSharedTaskScheduler = joinKeys<kExplorer, kSharedTaskSchedulerName>;

// A second spelled-out base, separate from kWindowsCurrentVersion. The Winlogon, ProfileList and
// Image File Execution Options keys join to this one.
inline constexpr const char* kWindowsNtCurrentVersion = "Software\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr const char* kWinlogonName = "Winlogon";
inline constexpr const char* kWinlogon = joinKeys<kWindowsNtCurrentVersion, kWinlogonName>;
inline constexpr const char* kWinlogonNotifyName = "Notify";
// Three joins deep: kWindowsNtCurrentVersion, then Winlogon, then Notify.
inline constexpr const char* kWinlogonNotify = joinKeys<kWinlogon, kWinlogonNotifyName>;
inline constexpr const char* kProfileListName = "ProfileList";
inline constexpr const char* kProfileList = joinKeys<kWindowsNtCurrentVersion, kProfileListName>;
inline constexpr const char* kImageFileExecutionOptionsName = "Image File Execution Options";
inline constexpr const char* kImageFileExecutionOptions =
    joinKeys<kWindowsNtCurrentVersion, kImageFileExecutionOptionsName>;

inline constexpr const char* kInternetExplorerName = "Internet Explorer";
// Joined to kMicrosoft rather than to kWindowsCurrentVersion, giving "Software\Microsoft\Internet
// Explorer". The keys that follow, such as kTypedUrls, join to this.
inline constexpr const char* kInternetExplorer = joinKeys<kMicrosoft, kInternetExplorerName>;
inline constexpr const char* kInternetExplorerMainName = "Main";
inline constexpr const char* kInternetExplorerMain = joinKeys<kInternetExplorer, kInternetExplorerMainName>;
inline constexpr const char* kTypedUrlsName = "TypedURLs";
inline constexpr const char* kTypedUrls = joinKeys<kInternetExplorer, kTypedUrlsName>;
inline constexpr const char* kToolbarName = "Toolbar";
inline constexpr const char* kInternetExplorerToolbar = joinKeys<kInternetExplorer, kToolbarName>;
inline constexpr const char* kExtensionsName = "Extensions";
inline constexpr const char* kInternetExplorerExtensions = joinKeys<kInternetExplorer, kExtensionsName>;
inline constexpr const char* kUrlSearchHooksName = "URLSearchHooks";
inline constexpr const char* kUrlSearchHooks = joinKeys<kInternetExplorer, kUrlSearchHooksName>;
inline constexpr const char* kSearchScopesName = "SearchScopes";
inline constexpr const char* kSearchScopes = joinKeys<kInternetExplorer, kSearchScopesName>;
inline constexpr const char* kDesktopComponentsName = "Desktop\\Components";
inline constexpr const char* kDesktopComponents = joinKeys<kInternetExplorer, kDesktopComponentsName>;

inline constexpr const char* kMediaPlayerName = "MediaPlayer";
inline constexpr const char* kMediaPlayer = joinKeys<kMicrosoft, kMediaPlayerName>;
inline constexpr const char* kMediaPlayerPreferencesName = "Preferences";
inline constexpr const char* kMediaPlayerPreferences = joinKeys<kMediaPlayer, kMediaPlayerPreferencesName>;
inline constexpr const char* kRecentFileListName = "Player\\RecentFileList";
// Gives "Software\Microsoft\MediaPlayer\Player\RecentFileList", two segments below kMediaPlayer.
inline constexpr const char* kMediaPlayerRecentFiles = joinKeys<kMediaPlayer, kRecentFileListName>;
inline constexpr const char* kRecentUrlListName = "Player\\RecentURLList";
inline constexpr const char* kMediaPlayerRecentUrls = joinKeys<kMediaPlayer, kRecentUrlListName>;

// The suite's own settings key.
inline constexpr const char* kProductSettingsName = "TESKAR";
// Joined directly below kSoftware, like kMicrosoft, kClasses and kWine, so it is the same relative
// path under whichever root it is opened.
inline constexpr const char* kProductSettings = joinKeys<kSoftware, kProductSettingsName>;

// ---- Below HKEY_LOCAL_MACHINE -------------------------------------------------------------------------
inline constexpr const char* kClassesName = "Classes";
// Gives "Software\Classes" below the machine root; the trailing comment names the root that shows
// the same keys at its top level.
inline constexpr const char* kClasses = joinKeys<kSoftware, kClassesName>;  // HKEY_CLASSES_ROOT
// Below kClasses, and below HKEY_CLASSES_ROOT itself.
inline constexpr const char* kClsidName = "CLSID";
inline constexpr const char* kInprocServer32Name = "InprocServer32";
// Only CLSID gets a joined path here. kInprocServer32Name stays a bare leaf, meant to be appended
// below a class's own key.
inline constexpr const char* kClassesClsid = joinKeys<kClasses, kClsidName>;
inline constexpr const char* kProtocolsFilterName = "Protocols\\Filter";
inline constexpr const char* kProtocolsFilter = joinKeys<kClasses, kProtocolsFilterName>;
inline constexpr const char* kProtocolsHandlerName = "Protocols\\Handler";
inline constexpr const char* kProtocolsHandler = joinKeys<kClasses, kProtocolsHandlerName>;
inline constexpr const char* kColumnHandlersName = "Folder\\shellex\\ColumnHandlers";
inline constexpr const char* kColumnHandlers = joinKeys<kClasses, kColumnHandlersName>;

inline constexpr const char* kCodeStoreDistributionUnitsName = "Code Store Database\\Distribution Units";
// Gives "Software\Microsoft\Code Store Database\Distribution Units", two segments below
// kMicrosoft.
inline constexpr const char* kCodeStoreDistributionUnits = joinKeys<kMicrosoft, kCodeStoreDistributionUnitsName>;
inline constexpr const char* kActiveSetupInstalledComponentsName = "Active Setup\\Installed Components";
inline constexpr const char* kActiveSetupInstalledComponents =
    joinKeys<kMicrosoft, kActiveSetupInstalledComponentsName>;
inline constexpr const char* kRasAutoDialDefaultName = "RAS AutoDial\\Default";
inline constexpr const char* kRasAutoDialDefault = joinKeys<kMicrosoft, kRasAutoDialDefaultName>;

// Wine's own settings: drive types (values "d:" = hd, network, floppy, cdrom, ramdisk).
inline constexpr const char* kWineName = "Wine";
// Gives "Software\Wine"; kWineDrives then adds "Drives" beneath it.
inline constexpr const char* kWine = joinKeys<kSoftware, kWineName>;  // also below HKEY_CURRENT_USER
inline constexpr const char* kWineDrivesName = "Drives";
inline constexpr const char* kWineDrives = joinKeys<kWine, kWineDrivesName>;

// kSystem and kCurrentControlSet are spelled out. kSelect is "System\Select", and every service
// and control key joins to kCurrentControlSet.
inline constexpr const char* kSystem = "System";
inline constexpr const char* kSelectName = "Select";
inline constexpr const char* kSelect = joinKeys<kSystem, kSelectName>;
inline constexpr const char* kCurrentControlSet = "System\\CurrentControlSet";
inline constexpr const char* kServicesName = "Services";
inline constexpr const char* kServices = joinKeys<kCurrentControlSet, kServicesName>;
inline constexpr const char* kTcpipParametersName = "Tcpip\\Parameters";
// Gives "System\CurrentControlSet\Services\Tcpip\Parameters". kServices is also what callers
// extend with a service name.
inline constexpr const char* kTcpipParameters = joinKeys<kServices, kTcpipParametersName>;
inline constexpr const char* kControlName = "Control";
inline constexpr const char* kControl = joinKeys<kCurrentControlSet, kControlName>;
inline constexpr const char* kSessionManagerName = "Session Manager";
inline constexpr const char* kSessionManager = joinKeys<kControl, kSessionManagerName>;
inline constexpr const char* kEnvironmentName = "Environment";
// Joined through Control and Session Manager. kUserEnvironment reuses the bare leaf "Environment"
// as a whole path below the user root.
inline constexpr const char* kSystemEnvironment = joinKeys<kSessionManager, kEnvironmentName>;
inline constexpr const char* kMemoryManagementName = "Memory Management";
inline constexpr const char* kMemoryManagement = joinKeys<kSessionManager, kMemoryManagementName>;
inline constexpr const char* kKnownDllsName = "KnownDLLs";
inline constexpr const char* kKnownDlls = joinKeys<kSessionManager, kKnownDllsName>;
inline constexpr const char* kProductOptionsName = "ProductOptions";
inline constexpr const char* kProductOptions = joinKeys<kControl, kProductOptionsName>;
inline constexpr const char* kComputerNameName = "ComputerName\\ComputerName";
// The name repeats "ComputerName" as two segments, giving "...\Control\ComputerName\ComputerName".
inline constexpr const char* kComputerName = joinKeys<kControl, kComputerNameName>;
inline constexpr const char* kLsaName = "Lsa";
inline constexpr const char* kLsa = joinKeys<kControl, kLsaName>;
// Where Wine records the code pages of the locale it last ran in (ACP, OEMCP).
inline constexpr const char* kNlsCodePageName = "Nls\\CodePage";
inline constexpr const char* kNlsCodePage = joinKeys<kControl, kNlsCodePageName>;
inline constexpr const char* kSecurityProvidersName = "SecurityProviders";
inline constexpr const char* kSecurityProviders = joinKeys<kControl, kSecurityProvidersName>;
inline constexpr const char* kPrintMonitorsName = "Print\\Monitors";
inline constexpr const char* kPrintMonitors = joinKeys<kControl, kPrintMonitorsName>;
inline constexpr const char* kNetworkProviderOrderName = "NetworkProvider\\Order";
inline constexpr const char* kNetworkProviderOrder = joinKeys<kControl, kNetworkProviderOrderName>;
inline constexpr const char* kTerminalServerRdpwdName = "Terminal Server\\Wds\\rdpwd";
inline constexpr const char* kTerminalServerRdpwd = joinKeys<kControl, kTerminalServerRdpwdName>;
inline constexpr const char* kCurrentHardwareProfileName = "Hardware Profiles\\Current";
// Joined to kCurrentControlSet rather than kControl, giving "System\CurrentControlSet\Hardware
// Profiles\Current".
inline constexpr const char* kCurrentHardwareProfile =
    joinKeys<kCurrentControlSet, kCurrentHardwareProfileName>;  // HKEY_CURRENT_CONFIG

// ---- Below HKEY_CURRENT_USER ---------------------------------------------------------------------------
inline constexpr const char* kUserEnvironment = kEnvironmentName;
// A single spelled-out segment, as are most paths below the user root.
inline constexpr const char* kVolatileEnvironment = "Volatile Environment";
inline constexpr const char* kControlPanel = "Control Panel";
inline constexpr const char* kControlPanelDesktopName = "Desktop";
// Gives "Control Panel\Desktop"; Mouse and International follow the same pattern.
inline constexpr const char* kControlPanelDesktop = joinKeys<kControlPanel, kControlPanelDesktopName>;
inline constexpr const char* kControlPanelMouseName = "Mouse";
inline constexpr const char* kControlPanelMouse = joinKeys<kControlPanel, kControlPanelMouseName>;
inline constexpr const char* kControlPanelInternationalName = "International";
inline constexpr const char* kControlPanelInternational = joinKeys<kControlPanel, kControlPanelInternationalName>;

// ---- Below HKEY_USERS --------------------------------------------------------------------------------
// The profile new users are made from, and the one user of the machine (a fixed SID, as Wine has it).
inline constexpr const char* kDefaultUser = ".Default";
// A fixed SID text used as a key name. Here it is one segment of a machine path, not a root.
inline constexpr const char* kUserSid = "S-1-5-21-0-0-0-1000";
// Gives "Software\Microsoft\Windows NT\CurrentVersion\ProfileList\S-1-5-21-0-0-0-1000", opened
// below HKEY_LOCAL_MACHINE.
inline constexpr const char* kUserProfile = joinKeys<kProfileList, kUserSid>;  // below HKEY_LOCAL_MACHINE

}  // namespace platform::keys
