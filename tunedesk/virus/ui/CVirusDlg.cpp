#include "tunedesk/virus/ui/CVirusDlg.h"

namespace virus {

CVirusDlg::CVirusDlg(QWidget* parent) : CSkinnedDialog(kTemplateId, Frame::Child, parent) {}

}  // namespace virus
