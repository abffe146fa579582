#pragma once
// Control and text ids of the secure-deletion page (dialog template 136).
#include "common/resources/shared_ids.h"

namespace app::secure_delete_ids {

// Controls.
constexpr int IDC_FILE_LIST = 1201;
constexpr int IDC_CURRENT_ITEM = 1202;
constexpr int IDC_FILE_PROGRESS = 1203;
constexpr int IDC_TOTAL_PROGRESS = 1204;
constexpr int IDC_DESTROY = 1205;
constexpr int IDC_CLEAR_LIST = 1206;
constexpr int IDC_BANNER_BUTTON = 1212;  // a button without a command
constexpr int IDC_ADD_FILES = 1217;

// Texts.
using common::IDS_MESSAGE_CAPTION;
constexpr int IDS_CLOSE_REFUSED_BUSY = 5003;
constexpr int IDS_COLUMN_PATH = 5004;
constexpr int IDS_COLUMN_RESULT = 5072;
constexpr int IDS_DESTROYED = 5099;
constexpr int IDS_NOT_DESTROYED = 5100;
constexpr int IDS_CONFIRM_DESTROY = 5278;
constexpr int IDS_SHELL_FOLDER_REFUSED = 5360;  // %1 the row's folder, %2 the host folder it leads to
constexpr int IDS_COLUMN_TYPE = 5293;
constexpr int IDS_COLUMN_SIZE = 5294;

// The private clipboard format a drag out of the list carries, so the list never takes its own rows back.
constexpr const char* kPrivateDragFormat = "TESKAR_3BCFE9D1_6D61_4cb6_9D0B_3BB3F643CA82";

// Colours (COLORREF) of the bars and of the item label.
constexpr unsigned kBarStartColor = 0xFFD793;
constexpr unsigned kFileBarEndColor = 0xC25A00;
constexpr unsigned kTotalBarEndColor = 0x288700;
constexpr unsigned kBarBackgroundColor = 0xFFFFFF;
constexpr unsigned kBarPercentColor = 0xFF0000;
constexpr unsigned kCurrentItemColor = 0x694026;

}  // namespace app::secure_delete_ids
