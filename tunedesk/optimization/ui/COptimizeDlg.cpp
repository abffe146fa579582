#include "tunedesk/optimization/ui/COptimizeDlg.h"

namespace optimization {

COptimizeDlg::COptimizeDlg(QWidget* parent) : CSkinnedDialog(kTemplateId, Frame::Child, parent) {}

}  // namespace optimization
