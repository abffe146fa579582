#include "tunedesk/cleaning/ui/CHDDCleanDlg.h"

#include "tunedesk/cleaning/ui/cleaner_dialog_frame.h"

namespace cleaning {

CHDDCleanDlg::CHDDCleanDlg(QWidget* parent) : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent) {
  ConnectFrameButtons(*this);
}

}  // namespace cleaning
