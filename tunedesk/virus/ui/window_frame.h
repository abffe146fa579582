#pragma once
// The frame buttons of the free-standing virus windows (the scan and history windows).
namespace common {
class CSkinnedDialog;
}

namespace virus {

constexpr int IDC_MINIMIZE = 1004;
constexpr int IDC_CLOSE = 1005;
constexpr int IDC_CANCEL = 2;

// Minimise (1004) posts the system's minimise command: the window goes down after the click.
void ConnectMinimizeButton(common::CSkinnedDialog& window);

}  // namespace virus
