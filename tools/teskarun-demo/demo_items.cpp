/*
 * Holds the demo machine's contents as two constant tables. kItems lists files, registry keys and
 * values, shortcuts, services, recycled files and visited addresses, grouped by the tool of the
 * suite that should find or treat them. kSpywarePrograms lists the programs that the spyware rows
 * refer to by number. Each DemoItem row is read by its Kind, since the same positions hold a path
 * or key, a name, text data and a number whose sense changes with the kind. DemoItems and
 * DemoSpywarePrograms hand out read-only spans over the two arrays.
 */
#include "tools/teskarun-demo/demo_items.h"

#include "platform/well_known_keys.h"

namespace demo {

namespace {

namespace keys = platform::keys;
using keys::joinKeys;

// The startup rows write into both of these keys. kRun joins the Run path to the local-machine
// root name, and kUserRun joins the same path to the current-user root name. So "IgfxTray" lands
// under the first, and "Updater" under the second.
constexpr const char* kRun = joinKeys<keys::kLocalMachineName, keys::kRun>;
constexpr const char* kUserRun = joinKeys<keys::kCurrentUserName, keys::kRun>;
// Receives the browser settings of the history section: the three form and password suggestion
// values and "Start Page".
constexpr const char* kExplorerMain = joinKeys<keys::kCurrentUserName, keys::kInternetExplorerMain>;
// The history rows put url1 to url5 under kTypedUrls. kRunMru gets Run dialog entries a to e, with
// MRUList "edcba" naming e first. kRecentDocs gets one value "0", beside the {Recent} shortcut
// rows.
constexpr const char* kTypedUrls = joinKeys<keys::kCurrentUserName, keys::kTypedUrls>;
constexpr const char* kRunMru = joinKeys<keys::kCurrentUserName, keys::kRunMru>;
constexpr const char* kRecentDocs = joinKeys<keys::kCurrentUserName, keys::kRecentDocs>;
// The optimizer rows set string values such as MenuShowDelay "400" under kDesktop and
// MouseHoverTime under kMouse. TaskbarAnimations is written as a DWORD of 1 under
// kExplorerAdvanced.
constexpr const char* kDesktop = joinKeys<keys::kCurrentUserName, keys::kControlPanelDesktop>;
constexpr const char* kMouse = joinKeys<keys::kCurrentUserName, keys::kControlPanelMouse>;
constexpr const char* kExplorerAdvanced = joinKeys<keys::kCurrentUserName, keys::kExplorerAdvanced>;
// kMemory receives DisablePagingExecutive and LargeSystemCache, both 0, and kTcpip receives
// DefaultTTL 128, Tcp1323Opts 0 and SackOpts 1. The PrefetchParameters and VisualEffects rows
// spell their keys out in full instead.
constexpr const char* kMemory = joinKeys<keys::kLocalMachineName, keys::kMemoryManagement>;
constexpr const char* kTcpip = joinKeys<keys::kLocalMachineName, keys::kTcpipParameters>;
// DisableMRU is set to 0 under the preferences key, and File0, File1 and URL0 under the recent
// lists. The two listed media files are also written as File rows, so those paths exist on the
// machine.
constexpr const char* kMediaPlayerPreferences = joinKeys<keys::kCurrentUserName, keys::kMediaPlayerPreferences>;
constexpr const char* kMediaPlayerFiles = joinKeys<keys::kCurrentUserName, keys::kMediaPlayerRecentFiles>;
constexpr const char* kMediaPlayerUrls = joinKeys<keys::kCurrentUserName, keys::kMediaPlayerRecentUrls>;
// The open/save dialog's history: one key per extension, "*" for every file.
constexpr const char* kOpenSaveMru = joinKeys<keys::kCurrentUserName, keys::kOpenSaveMru>;
// The subkey name for the history of every file, beside the per-extension subkeys built below.
constexpr const char* kAnyExtension = "*";
constexpr const char* kTxt = "txt";
constexpr const char* kJpg = "jpg";
constexpr const char* kDoc = "doc";
// Each of these keys is the dialog history key with one subkey. Each gets letter-named values and
// an MRUList of those letters: kOpenSaveMruAny holds a, b and c with "abc", and kOpenSaveMruDoc
// holds only a with "a". Some entries name files that File rows also write, such as
// report_2024.docx. Others name places the demo never makes, such as D:\old\budget.xls.
constexpr const char* kOpenSaveMruAny = joinKeys<kOpenSaveMru, kAnyExtension>;
constexpr const char* kOpenSaveMruTxt = joinKeys<kOpenSaveMru, kTxt>;
constexpr const char* kOpenSaveMruJpg = joinKeys<kOpenSaveMru, kJpg>;
constexpr const char* kOpenSaveMruDoc = joinKeys<kOpenSaveMru, kDoc>;
// Command lines of the shared service host, grouped with -k, which several Service rows reuse.
// Other Service rows, such as the NetworkService, imgsvc and DComLaunch ones, spell out their own
// command lines.
constexpr const char* kNetsvcs = "%SystemRoot%\\system32\\svchost.exe -k netsvcs";
constexpr const char* kLocalService = "%SystemRoot%\\system32\\svchost.exe -k LocalService";

// 2 and 3 are the Windows service start types for automatic and on-demand start. Every Service
// row, and the one StartType row for wuauserv, carries one of them in its number field.
constexpr std::uint32_t kAutomatic = 2, kOnDemand = 3;

// Each row starts with its Kind and a path or key. The next two strings are, by kind, a virus or
// value name, then the signature text, file content or value data. A number follows: a spyware
// program (1 to 5, as in kSpywarePrograms), a DWORD value or a service start type. Spyware rows
// may add a location code, such as the "5" on the Desktop shortcut the Desktop test finds. The two
// program 5 rows end with false. The WhitelistedFile row repeats the first virus row's signature
// text under a whitelist name.
const DemoItem kItems[] = {
    // ---- Virus scan: files the demo signatures find, in the folders a scan walks -----------------
    {Kind::VirusBody, "%USERPROFILE%\\Downloads\\free_game_setup.exe", "Demo.Trojan.Alpha",
     "TESKARUN-DEMO-SIGNATURE:ALPHA:7F3A9C"},
    {Kind::VirusBody, "%windir%\\system32\\wintask32.exe", "Demo.Trojan.Zeta", "TESKARUN-DEMO-SIGNATURE:ZETA:0B44E1"},
    {Kind::VirusExtended, "%USERPROFILE%\\Documents\\invoice_2024.pdf.exe", "Demo.Worm.Beta",
     "TESKARUN-DEMO-SIGNATURE:BETA:52D1E0"},
    {Kind::VirusExtendedSecond, "%windir%\\temp\\svc_update.com", "Demo.Backdoor.Delta",
     "TESKARUN-DEMO-SIGNATURE:DELTA:9E0C37"},
    {Kind::VirusFileMd5, "%USERPROFILE%\\Desktop\\holiday_screensaver.scr", "Demo.Dropper.Gamma",
     "TESKARUN-DEMO-SIGNATURE:GAMMA:3C81FA"},
    {Kind::VirusInArchive, "%USERPROFILE%\\Downloads\\photos_2024.zip", "Demo.Trojan.Epsilon",
     "TESKARUN-DEMO-SIGNATURE:EPSILON:D27B05"},
    {Kind::WhitelistedFile, "%ProgramFiles%\\Demo Tools\\signature_test.exe", "Demo.Whitelist.SignatureTest",
     "TESKARUN-DEMO-SIGNATURE:ALPHA:7F3A9C"},
    {Kind::File, "%USERPROFILE%\\Downloads\\readme.txt", "", "Thank you for downloading.\r\n"},

    // ---- Spyware: the traces of four demo programs; a fifth is not on this machine ---------------
    {Kind::SpywareFile, "Program Files/WebSearch Plus", "", "", 1},
    {Kind::File, "%ProgramFiles%\\WebSearch Plus\\wsplus.exe", "", "WebSearch Plus updater (demo trace)\r\n"},
    {Kind::File, "%ProgramFiles%\\WebSearch Plus\\skins\\blue.ini", "", "[skin]\r\ncolor=blue\r\n"},
    {Kind::SpywareFile, "", "wspbho.dll", "WebSearch Plus browser helper (demo trace)\r\n", 1, "6"},
    {Kind::SpywareComServer, "{5E1B8A4C-2D3F-4A6B-9C7D-1E2F3A4B5C6D}", "", "C:\\windows\\system32\\wspbho.dll", 1},
    {Kind::SpywareValue, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar",
     "{5E1B8A4C-2D3F-4A6B-9C7D-1E2F3A4B5C6D}", "", 1},
    {Kind::SpywareKey, "HKEY_CURRENT_USER\\Software\\WebSearchPlus", "", "", 1},
    {Kind::Text, "HKEY_CURRENT_USER\\Software\\WebSearchPlus", "SearchUrl", "http://search.websearchplus.example/?q="},

    {Kind::SpywareFile, "AppData/Local/PopRich", "poprich.exe", "PopRich Deals (demo trace)\r\n", 2, "2"},
    {Kind::SpywareValue, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "PopRich",
     "AppData/Local/PopRich/poprich.exe", 2, "", "2"},
    {Kind::SpywareFile, "", "PopRich Deals.lnk", "", 2, "3"},
    {Kind::SpywareFile, "", "PopRich Deals.url", "[InternetShortcut]\r\nURL=http://deals.poprich.example/\r\n", 2, "5"},

    {Kind::SpywareFile, "", "kwsvc.exe", "KeyWatch service (demo trace)\r\n", 3, "1"},
    {Kind::SpywareFile, "", "kwhook.dll", "KeyWatch keyboard hook (demo trace)\r\n", 3, "6"},
    {Kind::SpywareValue, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "KeyWatch",
     "kwsvc.exe", 3, "", "1"},
    {Kind::SpywareKey, "HKEY_LOCAL_MACHINE\\SOFTWARE\\KeyWatch\\Settings", "", "", 3},
    {Kind::Dword, "HKEY_LOCAL_MACHINE\\SOFTWARE\\KeyWatch\\Settings", "UploadInterval", "", 3600},

    {Kind::SpywareKey,
     "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\{8D2C6A1E-4B7F-4E21-A0C3-5F9B2D7E1A64}",
     "", "", 4},
    {Kind::Text,
     "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes\\{8D2C6A1E-4B7F-4E21-A0C3-5F9B2D7E1A64}",
     "URL", "http://start.hijack-demo.example/search?q={searchTerms}"},
    {Kind::SpywareFile, "Favorites", "Best Deals.url",
     "[InternetShortcut]\r\nURL=http://start.hijack-demo.example/\r\n", 4, "2"},

    {Kind::SpywareFile, "Program Files/FreeCodec Pack", "", "", 5, "", "", false},
    {Kind::SpywareKey, "HKEY_LOCAL_MACHINE\\SOFTWARE\\FreeCodecPack", "", "", 5, "", "", false},

    // ---- Disk cleaner: temporary files, and log files elsewhere ----------------------------------
    {Kind::File, "%windir%\\temp\\~DF3A2B.tmp", "", "temporary data\r\n"},
    {Kind::File, "%windir%\\temp\\msi4f2a.log", "", "=== Verbose logging started ===\r\n"},
    {Kind::File, "%windir%\\temp\\Perflib_Perfdata_5d4.dat", "", "perflib\r\n"},
    {Kind::File, "%windir%\\temp\\setup_cache\\installer.cab", "", "MSCF (demo cabinet)\r\n"},
    {Kind::File, "%windir%\\temp\\data.bak", "", "kept by the disk cleaner\r\n"},
    {Kind::File, "%USERPROFILE%\\Local Settings\\Temp\\~WRL0001.tmp", "", "word recovery\r\n"},
    {Kind::File, "%USERPROFILE%\\Local Settings\\Temp\\install_2024.log", "", "install finished\r\n"},
    {Kind::File, "%USERPROFILE%\\Local Settings\\Temp\\opa11.bak", "", "kept by the disk cleaner\r\n"},
    {Kind::File, "%USERPROFILE%\\Local Settings\\Temporary Internet Files\\Content.IE5\\A1B2C3D4\\banner[1].gif", "",
     "GIF89a (demo)\r\n"},
    {Kind::File, "%USERPROFILE%\\Local Settings\\Temporary Internet Files\\Content.IE5\\A1B2C3D4\\style[1].css", "",
     "body { margin: 0; }\r\n"},
    {Kind::File, "%USERPROFILE%\\Documents\\setup.log", "", "Setup completed.\r\n"},
    {Kind::File, "C:\\Games\\Demo Racer\\Error.LOG", "", "Direct3D device lost\r\n"},
    {Kind::File, "C:\\Games\\Demo Racer\\racer.cfg", "", "resolution=1024x768\r\n"},
    {Kind::File, "C:\\Intel\\Logs\\IntelGFX.log", "", "driver installed\r\n"},
    {Kind::File, "C:\\ProgramData\\DemoSync\\sync.log", "", "never listed: inside the shared application data\r\n"},
    {Kind::File, "%ProgramFiles%\\Demo Tools\\install.log", "", "never listed: inside Program Files\r\n"},
    {Kind::File, "%APPDATA%\\DemoApp\\app.log", "", "never listed: inside the application data\r\n"},
    {Kind::File, "%windir%\\setupapi.log", "", "never examined: inside the Windows folder\r\n"},
    {Kind::File, "%TEMP%\\~tmp1234.tmp", "", "temporary data\r\n"},
    {Kind::File, "%TEMP%\\dd_vcredist.log", "", "redistributable installed\r\n"},

    // ---- Registry cleaner: open/save dialog history -------------------------------------------
    {Kind::File, "%USERPROFILE%\\Documents\\report_2024.docx", "", "quarterly report\r\n"},
    {Kind::File, "%USERPROFILE%\\Documents\\notes.txt", "", "shopping list\r\n"},
    {Kind::File, "%USERPROFILE%\\Documents\\letter.doc", "", "Dear customer,\r\n"},
    {Kind::File, "%USERPROFILE%\\Pictures\\beach.jpg", "", "JFIF (demo)\r\n"},
    {Kind::Text, kOpenSaveMruAny, "a", "%USERPROFILE%\\Documents\\report_2024.docx"},
    {Kind::Text, kOpenSaveMruAny, "b", "C:\\Games\\Demo Racer"},
    {Kind::Text, kOpenSaveMruAny, "c", "D:\\old\\budget.xls"},
    {Kind::Text, kOpenSaveMruAny, "MRUList", "abc"},
    {Kind::Text, kOpenSaveMruTxt, "a", "%USERPROFILE%\\Documents\\notes.txt"},
    {Kind::Text, kOpenSaveMruTxt, "b", "%APPDATA%\\DemoApp\\config.txt"},
    {Kind::Text, kOpenSaveMruTxt, "MRUList", "ab"},
    {Kind::Text, kOpenSaveMruJpg, "a", "%USERPROFILE%\\Pictures\\beach.jpg"},
    {Kind::Text, kOpenSaveMruJpg, "b", "C:\\photos\\a.jpg,b.jpg"},
    {Kind::Text, kOpenSaveMruJpg, "MRUList", "ab"},
    {Kind::Text, kOpenSaveMruDoc, "a", "%USERPROFILE%\\Documents\\letter.doc"},
    {Kind::Text, kOpenSaveMruDoc, "MRUList", "a"},

    // ---- History cleaner: cookies, browser settings, typed addresses, Run history, media player --
    {Kind::File, "{Cookies}\\demo@search.example[1].txt", "", "PREF\r\nID=1a2b3c\r\nsearch.example/\r\n"},
    {Kind::File, "{Cookies}\\demo@news.example[2].txt", "", "session\r\n4f5e6d\r\nnews.example/\r\n"},
    {Kind::File, "{Cookies}\\demo@shop.example[1].txt", "", "cart\r\n3\r\nshop.example/\r\n"},
    {Kind::File, "{Cookies}\\Low\\demo@ads.example[1].txt", "", "kept: a folder below the cookies\r\n"},
    {Kind::Text, kExplorerMain, "Use FormSuggest", "yes"},
    {Kind::Text, kExplorerMain, "FormSuggest PW Ask", "yes"},
    {Kind::Text, kExplorerMain, "FormSuggest Passwords", "yes"},
    {Kind::Text, kExplorerMain, "Start Page", "http://www.example.com/"},
    {Kind::Text, kTypedUrls, "url1", "http://www.example.com/"},
    {Kind::Text, kTypedUrls, "url2", "http://news.example/today"},
    {Kind::Text, kTypedUrls, "url3", "http://shop.example/cart"},
    {Kind::Text, kTypedUrls, "url4", "http://mail.example/inbox"},
    {Kind::Text, kTypedUrls, "url5", "http://search.example/?q=weather"},
    {Kind::Text, kRunMru, "a", "notepad\\1"},
    {Kind::Text, kRunMru, "b", "cmd\\1"},
    {Kind::Text, kRunMru, "c", "regedit\\1"},
    {Kind::Text, kRunMru, "d", "\\\\fileserver\\share\\1"},
    {Kind::Text, kRunMru, "e", "msconfig\\1"},
    {Kind::Text, kRunMru, "MRUList", "edcba"},
    {Kind::Dword, kMediaPlayerPreferences, "DisableMRU", "", 0},
    {Kind::Text, kMediaPlayerFiles, "File0", "%USERPROFILE%\\Music\\summer_song.mp3"},
    {Kind::Text, kMediaPlayerFiles, "File1", "%USERPROFILE%\\Videos\\birthday.wmv"},
    {Kind::Text, kMediaPlayerUrls, "URL0", "mms://radio.example/live"},
    {Kind::File, "%USERPROFILE%\\Music\\summer_song.mp3", "", "ID3 (demo)\r\n"},
    {Kind::File, "%USERPROFILE%\\Videos\\birthday.wmv", "", "ASF (demo)\r\n"},
    {Kind::Shortcut, "{Recent}\\report_2024.docx.lnk", "", "..\\..\\..\\..\\..\\Documents\\report_2024.docx"},
    {Kind::Shortcut, "{Recent}\\notes.txt.lnk", "", "..\\..\\..\\..\\..\\Documents\\notes.txt"},
    {Kind::Shortcut, "{Recent}\\beach.jpg.lnk", "", "..\\..\\..\\..\\..\\Pictures\\beach.jpg"},
    {Kind::Text, kRecentDocs, "0", "report_2024.docx"},
    {Kind::VisitedUrl, "http://www.example.com/", "", "Example Domain"},
    {Kind::VisitedUrl, "http://news.example/today", "", "오늘의 뉴스"},
    {Kind::VisitedUrl, "http://shop.example/cart", "", "장바구니"},

    // ---- Startup programs: Run values and Startup-folder shortcuts -----------------------------
    {Kind::Program, "%windir%\\system32\\igfxtray.exe", "",
     "Intel Corporation|igfxTray Module|Copyright (c) 2008 Intel Corporation|Intel(R) Common User "
     "Interface|8.15.10.1930"},
    {Kind::Program, "%windir%\\system32\\hkcmd.exe", "",
     "Intel Corporation|hkcmd Module|Copyright (c) 2008 Intel Corporation|Intel(R) Common User Interface|8.15.10.1930"},
    {Kind::Program, "%windir%\\system32\\ctfmon.exe", "",
     "Microsoft Corporation|CTF Loader|(C) Microsoft Corporation. All rights reserved.|Microsoft "
     "Windows|5.1.2600.5512"},
    {Kind::Program, "%windir%\\system32\\NvCpl.dll", "",
     "NVIDIA Corporation|NVIDIA Display Properties Extension|(C) NVIDIA Corporation. All rights reserved.|NVIDIA "
     "Control Panel|6.14.11.6921"},
    {Kind::Program, "%ProgramFiles%\\Java\\jre6\\bin\\jusched.exe", "",
     "Sun Microsystems, Inc.|Java(TM) Update Scheduler|Copyright (c) 2009|Java(TM) Platform SE 6 U17|6.0.170.4"},
    {Kind::Program, "%ProgramFiles%\\QuickTime\\QTTask.exe", "",
     "Apple Inc.|QuickTime Task|(c) Apple Inc. 1998-2009|QuickTime|7.6.5.0"},
    {Kind::Program, "%ProgramFiles%\\Skype\\Phone\\Skype.exe", "",
     "Skype Technologies S.A.|Skype. Take a deep breath|Copyright (c) 2003-2009 Skype Technologies "
     "S.A.|Skype|4.1.0.179"},
    {Kind::Program, "%LOCALAPPDATA%\\Microsoft\\OneDrive\\OneDrive.exe", "",
     "Microsoft Corporation|Microsoft OneDrive|(c) Microsoft Corporation. All rights reserved.|Microsoft "
     "OneDrive|17.3.6816.313"},
    {Kind::Program, "%ProgramFiles%\\DA\\dagent.exe", "",
     "Demo Agents Ltd.|Download Agent|Copyright (c) Demo Agents Ltd.|Download Agent|2.1.0.5"},
    {Kind::File, "%APPDATA%\\NoName\\upd.exe", "", "an updater without version information\r\n"},
    {Kind::Text, kRun, "IgfxTray", "C:\\windows\\system32\\igfxtray.exe"},
    {Kind::Text, kRun, "HotKeysCmds", "C:\\windows\\system32\\hkcmd.exe"},
    {Kind::Text, kRun, "NvCplDaemon", "RUNDLL32.EXE C:\\windows\\system32\\NvCpl.dll,NvStartup"},
    {Kind::Text, kRun, "SunJavaUpdateSched", "\"%ProgramFiles%\\Java\\jre6\\bin\\jusched.exe\""},
    {Kind::Text, kRun, "QuickTime Task", "\"%ProgramFiles%\\QuickTime\\QTTask.exe\" -atboottime"},
    {Kind::Text, kRun, "DownloadAgent", "%ProgramFiles%\\DA\\dagent.exe"},
    {Kind::Text, kUserRun, "ctfmon.exe", "C:\\windows\\system32\\ctfmon.exe"},
    {Kind::Text, kUserRun, "OneDrive", "\"%LOCALAPPDATA%\\Microsoft\\OneDrive\\OneDrive.exe\" /background"},
    {Kind::Text, kUserRun, "Skype", "\"%ProgramFiles%\\Skype\\Phone\\Skype.exe\" /nosplash /minimized"},
    {Kind::Text, kUserRun, "Updater", "%APPDATA%\\NoName\\upd.exe /silent"},
    {Kind::Shortcut, "{Startup}\\Adobe Gamma Loader.lnk", "",
     "C:\\Program Files\\Common Files\\Adobe\\Calibration\\Adobe Gamma Loader.exe"},
    {Kind::Shortcut, "{Startup}\\Hangul IME.lnk", "", "C:\\windows\\system32\\HangulIME.exe"},
    {Kind::Shortcut, "{Startup}\\Notes Reminder.lnk", "", "C:\\Program Files\\Notes\\reminder.exe"},
    {Kind::File, "{Startup}\\desktop.ini", "",
     "[.ShellClassInfo]\r\nLocalizedResourceName=@%SystemRoot%\\system32\\shell32.dll,-21787\r\n"},
    {Kind::Shortcut, "{CommonStartup}\\Office Startup.lnk", "",
     "C:\\Program Files\\Microsoft Office\\Office12\\OSA.EXE"},

    // ---- Optimizer: services, the settings it backs up, prefetch files, a mail account ----------
    {Kind::Service, "Alerter", "Alerter", kLocalService, kAutomatic},
    {Kind::Service, "ALG", "Application Layer Gateway Service", "%SystemRoot%\\System32\\alg.exe", kAutomatic},
    {Kind::Service, "BITS", "Background Intelligent Transfer Service", kNetsvcs, kAutomatic},
    {Kind::Service, "CiSvc", "Indexing Service", "%SystemRoot%\\system32\\cisvc.exe", kAutomatic},
    {Kind::Service, "Dnscache", "DNS Client", "%SystemRoot%\\system32\\svchost.exe -k NetworkService", kAutomatic},
    {Kind::Service, "ERSvc", "Error Reporting Service", kNetsvcs, kAutomatic},
    {Kind::Service, "Fax", "Fax", "%SystemRoot%\\system32\\fxssvc.exe", kOnDemand},
    {Kind::Service, "helpsvc", "Help and Support", kNetsvcs, kAutomatic},
    {Kind::Service, "Messenger", "Messenger", kNetsvcs, kAutomatic},
    {Kind::Service, "ProtectedStorage", "Protected Storage", "%SystemRoot%\\system32\\lsass.exe", kAutomatic},
    {Kind::Service, "RasAuto", "Remote Access Auto Connection Manager", kNetsvcs, kAutomatic},
    {Kind::Service, "RasMan", "Remote Access Connection Manager", kNetsvcs, kAutomatic},
    {Kind::Service, "RemoteRegistry", "Remote Registry", kLocalService, kAutomatic},
    {Kind::Service, "SharedAccess", "Windows Firewall/Internet Connection Sharing (ICS)", kNetsvcs, kAutomatic},
    {Kind::Service, "srservice", "System Restore Service", kNetsvcs, kOnDemand},
    {Kind::Service, "SSDPSRV", "SSDP Discovery Service", kLocalService, kOnDemand},
    {Kind::Service, "stisvc", "Windows Image Acquisition (WIA)", "%SystemRoot%\\system32\\svchost.exe -k imgsvc",
     kAutomatic},
    {Kind::Service, "TapiSrv", "Telephony", kNetsvcs, kOnDemand},
    {Kind::Service, "TermService", "Terminal Services", "%SystemRoot%\\System32\\svchost.exe -k DComLaunch", kOnDemand},
    {Kind::Service, "Themes", "Themes", kNetsvcs, kAutomatic},
    {Kind::Service, "TlntSvr", "Telnet", "%SystemRoot%\\system32\\tlntsvr.exe", kOnDemand},
    {Kind::Service, "upnphost", "Universal Plug and Play Device Host", kLocalService, kOnDemand},
    {Kind::Service, "W32Time", "Windows Time", kNetsvcs, kAutomatic},
    {Kind::Service, "WebClient", "WebClient", kLocalService, kAutomatic},
    {Kind::Service, "WSearch", "Windows Search", "%SystemRoot%\\system32\\SearchIndexer.exe /Embedding", kAutomatic},
    {Kind::Service, "WZCSVC", "Wireless Zero Configuration", kNetsvcs, kAutomatic},
    {Kind::StartType, "wuauserv", "", "", kAutomatic},
    {Kind::Text, kDesktop, "MenuShowDelay", "400"},
    {Kind::Text, kDesktop, "AutoEndTasks", "0"},
    {Kind::Text, kDesktop, "WaitToKillAppTimeout", "20000"},
    {Kind::Text, kDesktop, "HungAppTimeout", "5000"},
    {Kind::Text, kDesktop, "Wallpaper", "C:\\windows\\Web\\Wallpaper\\Autumn Hills.bmp"},
    {Kind::Text, kDesktop, "OriginalWallpaper", "C:\\windows\\Web\\Wallpaper\\Autumn Hills.bmp"},
    {Kind::File, "%windir%\\Web\\Wallpaper\\Autumn Hills.bmp", "", "BM (demo wallpaper)\r\n"},
    {Kind::Text, kMouse, "MouseHoverTime", "400"},
    {Kind::Dword, kExplorerAdvanced, "TaskbarAnimations", "", 1},
    {Kind::Dword, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VisualEffects",
     "VisualFXSetting", "", 0},
    {Kind::Text, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Dfrg\\BootOptimizeFunction", "Enable", "Y"},
    {Kind::Dword, "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\FileSystem", "NtfsDisableLastAccessUpdate",
     "", 0},
    {Kind::Dword, "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\FileSystem", "NtfsDisable8dot3NameCreation",
     "", 0},
    {Kind::Dword, kMemory, "DisablePagingExecutive", "", 0},
    {Kind::Dword, kMemory, "LargeSystemCache", "", 0},
    {Kind::Dword,
     "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters",
     "EnablePrefetcher", "", 3},
    {Kind::Dword, kTcpip, "DefaultTTL", "", 128},
    {Kind::Dword, kTcpip, "Tcp1323Opts", "", 0},
    {Kind::Dword, kTcpip, "SackOpts", "", 1},
    {Kind::File, "%windir%\\Prefetch\\NOTEPAD.EXE-D8414F97.pf", "", "SCCA (demo)\r\n"},
    {Kind::File, "%windir%\\Prefetch\\IEXPLORE.EXE-27122324.pf", "", "SCCA (demo)\r\n"},
    {Kind::File, "%windir%\\Prefetch\\NTOSBOOT-B00DFAAD.pf", "", "SCCA (demo): kept, the boot trace\r\n"},
    {Kind::File, "%windir%\\Prefetch\\Layout.ini", "", "C:\\windows\\system32\\ntdll.dll\r\n"},
    {Kind::Text, "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001", "Account Name",
     "데모 메일"},

    // ---- Recycle bin and secure deletion ---------------------------------------------------------
    {Kind::Recycled, "%USERPROFILE%\\Documents\\old_draft.docx", "", "an old draft\r\n"},
    {Kind::Recycled, "%USERPROFILE%\\Desktop\\unused_notes.txt", "", "no longer needed\r\n"},
    {Kind::File, "%USERPROFILE%\\Documents\\Private\\bank_statement_2023.xlsx", "", "account 123-456-789\r\n"},
    {Kind::File, "%USERPROFILE%\\Documents\\Private\\passwords_backup.txt", "", "mail: hunter2 (demo)\r\n"},
};

// Holds five programs, numbered 1 to 5 to match the number field of the spyware rows in kItems.
// For example, PopRich Deals is 2, the number on its poprich.exe, Run value and two shortcut rows.
// Each entry holds a category text, the program's name (the one the Desktop test looks up), a
// second text and a folder. The folder is empty for program 4 and still holds an unexpanded
// %LOCALAPPDATA% for program 2.
const SpywareProgram kSpywarePrograms[] = {
    {1, "애드웨어", "WebSearch Plus Toolbar", "높음", "C:\\Program Files\\WebSearch Plus"},
    {2, "애드웨어", "PopRich Deals", "보통", "%LOCALAPPDATA%\\PopRich"},
    {3, "키로거", "KeyWatch Logger", "매우 높음", "C:\\windows"},
    {4, "브라우저 하이재커", "StartPage Changer", "보통", ""},
    {5, "스파이웨어", "FreeCodec Tracker", "높음", "C:\\Program Files\\FreeCodec Pack"},
};

}  // namespace

// Both spans view arrays with static storage, so they stay valid for the whole run and list the
// rows in the order written above.
std::span<const DemoItem> DemoItems() { return kItems; }
std::span<const SpywareProgram> DemoSpywarePrograms() { return kSpywarePrograms; }

}  // namespace demo
