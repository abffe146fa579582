#pragma once
// The agent's numbers: the messages its window answers, the commands of its tray menu, the texts,
// templates and pictures of its language module (tray_kor.dll), and the names other programs find
// it by.
#include <cstdint>

namespace sentinel {

// The agent's program file: InstallDir is the program's own path with this many characters cut off.
inline constexpr char kProgramFileName[] = "sentinel.exe";
// The single-instance mutex.
inline constexpr char kMutexName[] = "teskarun RVXMAIN";
// The language module and the settings file, in InstallDir.
inline constexpr char kEnvConfigName[] = "env.conf";

// Messages of the agent window.
constexpr uint32_t WM_AGENT_TRAY_NOTIFY = 11025;    // the tray icon's mouse messages (lParam)
constexpr uint32_t WM_AGENT_PROTECTION_ON = 16024;  // from tunedesk's settings page
constexpr uint32_t WM_AGENT_PROTECTION_OFF = 16025;
constexpr uint32_t WM_AGENT_RELOAD_SCHEDULE = 16026;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t SC_MINIMIZE = 0xF020, SC_CLOSE = 0xF060;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201, WM_RBUTTONDOWN = 0x0204;

// Commands (WM_COMMAND, low word of wParam).
constexpr int ID_DESTROY_AGENT = 105;  // any process: the window goes
constexpr int ID_TRAY_EXIT = 11027;
constexpr int ID_TRAY_SPYWARE = 11028;       // tunedesk page 1
constexpr int ID_TRAY_OPTIMIZATION = 11029;  // page 2
constexpr int ID_TRAY_PAGE_TEN = 11030;      // page 10 (no menu entry; opens page 1 there)
constexpr int ID_TRAY_SETTINGS = 11031;      // page 4
constexpr int ID_TRAY_LIVE_UPDATE = 11032;
constexpr int ID_TRAY_FIRST_UNUSED = 11033, ID_TRAY_LAST_UNUSED = 11036;
constexpr int ID_TRAY_SWITCH_ON = 11037;
constexpr int ID_TRAY_SWITCH_OFF = 11038;  // no menu entry
constexpr int ID_TRAY_HIDE = 11039;
constexpr int ID_TRAY_VIRUS = 11040;          // page 8
constexpr int ID_TRAY_SECURE_DELETE = 11041;  // page 9
constexpr int ID_TRAY_WATCH_LIMIT = 11042;    // while protection is partial: how to raise the watch limit
constexpr int kFirstTrayCommand = 11027, kLastTrayCommand = 11042;

// Texts.
constexpr int IDS_CAPTION = 4997;
constexpr int IDS_ALARM_FILE_HEADING = 5005;
constexpr int IDS_AGENT_CLASS = 5169;  // "Teskarun::MAIN", also the tray tip
constexpr int IDS_SWITCH_ALREADY_ON = 5170;
constexpr int IDS_SWITCH_CAPTION = 5171;  // also the alarm dialog's title
constexpr int IDS_SWITCH_ALREADY_OFF = 5172;
constexpr int IDS_MENU_SPYWARE = 5174, IDS_MENU_VIRUS = 5271, IDS_MENU_OPTIMIZATION = 5175,
              IDS_MENU_SECURE_DELETE = 5272, IDS_MENU_SETTINGS = 5177, IDS_MENU_LIVE_UPDATE = 5178,
              IDS_MENU_SWITCH = 5179, IDS_MENU_HIDE = 5181, IDS_MENU_EXIT = 5182;
constexpr int IDS_CANNOT_START = 5183;
constexpr int IDS_AGENT_TITLE = 5184;
constexpr int IDS_TRAY_TOOLBAR_TITLE = 5255;
constexpr int IDS_COUNT_URL_BASE = 5257;
constexpr int IDS_UPDATE_AGENT = 5067;
constexpr int IDS_VERSION_LIST_URL = 5280;
constexpr int IDS_TREATMENT_DONE = 5285;
constexpr int IDS_ALARM_VIRUS_HEADING = 5289;
// Protection past the system's limit of watched folders: the tip, the menu entry, the advice.
constexpr int IDS_PARTIAL_PROTECTION_TIP = 5380, IDS_PARTIAL_PROTECTION_MENU = 5381, IDS_WATCH_LIMIT_ADVICE = 5382;

// The alarm dialog: template, list, pictures.
constexpr int IDD_ALARM = 140;
constexpr int IDC_ALARM_LIST = 1218;
constexpr int IDB_ALARM_BACKGROUND = 2165;
constexpr int IDB_ALARM_CLOSE = 2166;
constexpr int IDB_ALARM_TREAT = 2167;
// Icons of the agent.
constexpr int IDI_AGENT_LARGE = 107, IDI_AGENT_SMALL = 108;
constexpr int kTrayIconId = IDI_AGENT_SMALL;

}  // namespace sentinel
