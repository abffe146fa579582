#pragma once
// The numbers the spyware windows and their engine share: window messages, control ids and the
// numbered texts of the language module.
namespace spyware {

// Window messages.
constexpr int WM_SPYWARE_START = 5024;            // the spyware window, to itself: ready the backups, scan or import
constexpr int WM_SPYWARE_HISTORY_LOAD = 6024;     // the history window, to itself: load the tree
constexpr int WM_SPYWARE_RESULT = 13700;          // a program result (and the run's total)
constexpr int WM_SPYWARE_FINISHED = 13701;        // the run ended: programs found, -1 when stopped
constexpr int WM_SPYWARE_DATABASE_ERROR = 13704;  // a spyware database could not be read
constexpr int WM_SPYWARE_IMPORT = 14024;          // the spyware page: open the spyware window on the scheduled result

// Controls of the spyware page (template 124).
constexpr int IDC_SPYWARE_SCAN = 1130;
constexpr int IDC_SPYWARE_HISTORY = 1133;

// Controls of the spyware window (template 125) and the history window (template 137); the frame
// buttons (1004, 1005, 2) and the message caption are the ones every window shares
// (common/resources/shared_ids.h).
constexpr int IDC_SPYWARE_STOP = 1027;
constexpr int IDC_SPYWARE_REMOVE = 1137;
constexpr int IDC_SPYWARE_PROGRAM = 1138;    // program name
constexpr int IDC_SPYWARE_TYPE = 1139;       // its type
constexpr int IDC_SPYWARE_REG_STALE = 1140;  // the line: the registry scanned may be behind Wine's
constexpr int IDC_HISTORY_RESTORE = 1006;
constexpr int IDC_HISTORY_CLOSE = 1007;
constexpr int IDC_HISTORY_SELECT_ALL = 1193;

// Faces of the select-all toggle: the next press checks every row / clears every row.
constexpr int kCheckAllFaceId = 2261;
constexpr int kClearAllFaceId = 2262;

// Numbered texts.
constexpr int IDS_SPYWARE_ERROR = 5030;
constexpr int IDS_SPYWARE_SCAN_TIP = 5068;
constexpr int IDS_SPYWARE_ALL = 5086;      // "all " before a count
constexpr int IDS_SPYWARE_REMOVED = 5087;  // after the count of removed traces
constexpr int IDS_SPYWARE_CONFIRM_REMOVE = 5088;
constexpr int IDS_SPYWARE_NOTHING_TO_REMOVE = 5096;
constexpr int IDS_SPYWARE_FOUND = 5098;  // after the count of traces found
constexpr int IDS_SPYWARE_LOADING = 5284;
// A wineserver runs on the prefix %1: the registry read may be older than the running Wine's (the
// registry cleaner says the same in the same words).
constexpr int IDS_SPYWARE_REG_STALE = 5062;

}  // namespace spyware
