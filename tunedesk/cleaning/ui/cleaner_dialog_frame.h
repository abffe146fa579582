#pragma once
// The frame every cleaner dialog shares: minimise (1004), close (1005) and the close button (IDCANCEL).
namespace common {
class CSkinnedDialog;
}

namespace cleaning {

void ConnectFrameButtons(common::CSkinnedDialog& dialog);

}  // namespace cleaning
