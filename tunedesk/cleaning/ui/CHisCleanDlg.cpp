#include "tunedesk/cleaning/ui/CHisCleanDlg.h"

#include "tunedesk/cleaning/ui/cleaner_dialog_frame.h"

namespace cleaning {

CHisCleanDlg::CHisCleanDlg(QWidget* parent) : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent) {
  ConnectFrameButtons(*this);
}

}  // namespace cleaning
