#pragma once
// The numbers the cleaning windows and their engines share: control ids of the three cleaner
// dialogs and the numbered texts of the language module the engines ask a window to show.
namespace cleaning {

// Controls the three cleaner dialogs have in common.
constexpr int IDC_CLEAN_STOP = 1027;          // stop a running scan or clean
constexpr int IDC_CLEAN_RUN = 1028;           // repair (registry), clean (disk), run (history)
constexpr int IDC_CLEAN_STATUS = 1029;        // status text; the disk cleaner's current folder
constexpr int IDC_CLEAN_CURRENT = 1030;       // the key, file or cookie being worked on
constexpr int IDC_DISK_PROGRESS = 1031;       // the disk cleaner's progress bar (hidden while scanning)
constexpr int IDC_CLEAN_FIRST_COUNT = 1033;   // keys scanned, files examined
constexpr int IDC_CLEAN_SECOND_COUNT = 1034;  // rows listed, or clean progress; treated categories
constexpr int IDC_CLEAN_THIRD_COUNT = 1035;   // the disk cleaner's total size (hidden in the registry cleaner)
constexpr int IDC_DISK_RECYCLE = 1036;        // the disk cleaner's "to the recycle bin" setting
constexpr int IDC_REG_STALE = 1037;           // the registry cleaner's line: the registry may be behind Wine's
// History cleaner: category i has check box 1077 + i and label 1087 + i.
constexpr int IDC_HISTORY_FIRST_CHECK = 1077;
constexpr int IDC_HISTORY_FIRST_LABEL = 1087;

// Registry cleaner texts.
constexpr int IDS_REG_TITLE = 5052;
constexpr int IDS_REG_COLUMN_ROOT = 5053;           // then 5054 key path, 5055 value name, 5056 data, 5057 description
constexpr int IDS_REG_DESCRIPTION = 5058;           // a history entry naming a missing file
constexpr int IDS_REG_DESCRIPTION_EXISTING = 5398;  // one naming a file that is there
constexpr int IDS_REG_DESCRIPTION_ORDER = 5399;     // the order of the key's entries (MRUList)
constexpr int IDS_REG_BACKING_UP = 5059;
constexpr int IDS_REG_SCANNING = 5060;
constexpr int IDS_REG_STOPPED = 5061;
constexpr int IDS_REG_DONE = 5064;
constexpr int IDS_REG_CONFIRM_REPAIR = 5065;
// The whole-registry backup could not be made: nothing is removed.
constexpr int IDS_REG_NO_BACKUP = 5076;
// "%1 entries selected": the totals shown with a confirmation (registry and history cleaners).
constexpr int IDS_CLEAN_SELECTED_ITEMS = 5077;
// A wineserver runs on the prefix %1: what the window read may be older than the running Wine's.
constexpr int IDS_REG_STALE = 5062;

// Disk cleaner texts.
constexpr int IDS_DISK_TITLE = 5002;
constexpr int IDS_CLOSE_REFUSED_BUSY = 5003;
constexpr int IDS_DISK_COLUMN_NAME = 5004;  // then 5005 folder, 5006 size, 5007 extension
constexpr int IDS_DISK_SCANNING = 5008;
constexpr int IDS_DISK_DONE = 5009;
constexpr int IDS_DISK_CANCELLED = 5010;
constexpr int IDS_DISK_SCAN_DONE = 5391;  // the search has ended; nothing is deleted yet
constexpr int IDS_DISK_CONFIRM_CLEAN = 5011;
// "%1 files, %2 Byte selected".
constexpr int IDS_DISK_SELECTED_FILES = 5078;
// Label of the setting that sends the files to the recycle bin.
constexpr int IDS_DISK_RECYCLE_SETTING = 5079;
// "%1 log files whose backup copy could not be made were kept."
constexpr int IDS_DISK_KEPT_WITHOUT_BACKUP = 5080;

// History cleaner texts.
constexpr int IDS_HISTORY_TITLE = 5012;
constexpr int IDS_CLOSE_REFUSED_RUNNING = 5013;
constexpr int IDS_HISTORY_CONFIRM = 5014;
constexpr int IDS_HISTORY_STATUS_PREFIX = 5015;
constexpr int IDS_HISTORY_FIRST_STATUS = 5016;  // category i: 5016 + i
constexpr int IDS_HISTORY_DONE = 5026;
constexpr int IDS_HISTORY_FIRST_LABEL = 5244;  // category i: 5244 + i

// A system folder whose place could not be read.
constexpr int IDS_FOLDER_UNKNOWN = 5075;
constexpr int IDS_MESSAGE_CAPTION = 4997;

}  // namespace cleaning
