#include "tunedesk/spyware/ui/CSpyWareDlg.h"

#include "common/resources/resource_module.h"
#include "common/skin/CBackGrdButton.h"

namespace spyware {

CSpyWareDlg::CSpyWareDlg(QWidget* parent) : CSkinnedDialog(kTemplateId, Frame::Child, parent) {
  if (auto* scan = Control<common::CBackGrdButton>(IDC_SPYWARE_SCAN))
    scan->SetToolTipText(common::ResourceQText(IDS_SPYWARE_SCAN_TIP));
}

}  // namespace spyware
