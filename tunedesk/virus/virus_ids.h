#pragma once
// The numbers the virus windows and their engines share: window messages, control ids and the
// numbered texts of the language module that the engines ask a window to show.
#include "common/resources/shared_ids.h"

namespace virus {

// The ids every window shares, named here too for the virus windows and their tests.
using common::IDC_CANCEL;
using common::IDC_CLOSE;
using common::IDC_MINIMIZE;
using common::IDS_MESSAGE_CAPTION;

// Window messages of the scan window.
constexpr int WM_VIRUS_START = 6024;    // posted to itself at the end of initialisation: load and start
constexpr int WM_VIRUS_REPAINT = 6026;  // posted by the workers after visible changes

// Controls of the scan window.
constexpr int IDC_VIRUS_PHASE = 1185;    // current folder and phase text
constexpr int IDC_VIRUS_FILE = 1186;     // current file
constexpr int IDC_VIRUS_ELAPSED = 1211;  // elapsed time "%H:%M:%S"
constexpr int IDC_VIRUS_RESULTS = 1187;  // result list
constexpr int IDC_VIRUS_STOP_TREAT = 1188;

// Numbered texts.
constexpr int IDS_VIRUS_CLOSE_REFUSED = 5003;
// "[Scheduled scan] %1", before the phase of a scan the schedule started.
constexpr int IDS_VIRUS_SCHEDULED_PHASE = 5390;
constexpr int IDS_VIRUS_ERROR = 5030;
constexpr int IDS_VIRUS_TREATED = 5099;
constexpr int IDS_VIRUS_TREAT_FAILED = 5100;
constexpr int IDS_VIRUS_SCAN_DONE = 5281;
constexpr int IDS_VIRUS_SCANNING_FOLDERS = 5282;
constexpr int IDS_VIRUS_SCANNING_PROCESSES = 5283;
constexpr int IDS_VIRUS_LOADING_DATABASE = 5284;
constexpr int IDS_VIRUS_TREAT_DONE = 5285;
constexpr int IDS_VIRUS_NOTHING_TO_TREAT = 5286;
constexpr int IDS_VIRUS_BUSY = 5287;
constexpr int IDS_VIRUS_TREATING = 5297;
constexpr int IDS_VIRUS_NO_SIGNATURES = 5303;

}  // namespace virus
