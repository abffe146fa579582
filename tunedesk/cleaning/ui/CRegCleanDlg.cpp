#include "tunedesk/cleaning/ui/CRegCleanDlg.h"

#include "tunedesk/cleaning/ui/cleaner_dialog_frame.h"

namespace cleaning {

CRegCleanDlg::CRegCleanDlg(QWidget* parent) : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent) {
  ConnectFrameButtons(*this);
}

}  // namespace cleaning
