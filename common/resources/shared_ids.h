#pragma once
// The control and text ids every window of the suite shares. A subsystem's own ids live in its
// <sub>_ids.h; these are named once here. The skinned dialog base gives the frame buttons their
// behaviour (common/skin/CSkinnedDialog.h), so a window only overrides what differs.
#include "common/message_box.h"

namespace common {

// The caption of every message box.
constexpr int IDS_MESSAGE_CAPTION = 4997;

// Buttons of a window's frame: minimise posts the system's minimise command; close asks the window
// (CSkinnedDialog::CloseCommand); cancel (the dialog's IDCANCEL button) rejects it.
constexpr int IDC_OK = IDOK;
constexpr int IDC_CANCEL = IDCANCEL;
constexpr int IDC_MINIMIZE = 1004;
constexpr int IDC_CLOSE = 1005;

// The icon of every free-standing window.
constexpr int IDI_WINDOW_ICON = 2201;

}  // namespace common
