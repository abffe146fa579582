#pragma once
// Page 1 of the main window: the spyware page (dialog template 124), also the starting point of
// the suite. The main window attaches the companion programs, versions and update list to it
// (tunedesk/app/CCompanionPanels.h); the spyware commands (1130 scan, 1133 history) and the request
// to open the spyware window on a scheduled result (window message 14024) belong here.
#include "common/skin/CSkinnedDialog.h"

namespace spyware {

class CSpyWareDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 124;
  static constexpr int IDC_SPYWARE_SCAN = 1130;
  static constexpr int IDS_SPYWARE_SCAN_TIP = 5068;
  // Posted by the main window when it opens on page 3: open the spyware window in import mode.
  static constexpr int WM_SPYWARE_IMPORT = 14024;

  explicit CSpyWareDlg(QWidget* parent = nullptr);
};

}  // namespace spyware
