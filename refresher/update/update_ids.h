#pragma once
// Numbers of the live updater: its window template and controls, texts and pictures of the language
// module. The frame buttons (1004, 1005) and the message caption (4997) are the suite's shared ids
// (common/resources/shared_ids.h).
namespace update {

// Window template and controls.
constexpr int IDD_LIVE_UPDATE = 102;
constexpr int IDC_FILE_NAME = 1010;
constexpr int IDC_FILE_SIZE = 1011;
constexpr int IDC_OVERALL_PROGRESS = 1012;
constexpr int IDC_FILE_PROGRESS = 1024;

// Texts.
constexpr int IDS_LIST_AGENT = 5067;
constexpr int IDS_CANNOT_START = 5073;
constexpr int IDS_WINDOW_TITLE = 5143;
constexpr int IDS_UPDATE_FAILED = 5144;
constexpr int IDS_LIST_URL = 5280;
constexpr int IDS_LIST_NOT_TRUSTED = 5371;  // the list's signature is missing or does not verify
constexpr int IDS_UPDATE_KEY_UNREADABLE = 5372;
constexpr int IDS_LIST_WITHOUT_DIGEST = 5373;   // a signed list names a file without its MD5
constexpr int IDS_SETTINGS_NOT_WRITTEN = 5374;  // env.conf could not take the raised versions

// Pictures.
constexpr int IDB_BACKGROUND = 2247;
constexpr int IDB_MINIMIZE_FACE = 2237;
constexpr int IDB_CLOSE_FACE = 2236;

}  // namespace update
