/*
 * Builds the secure-deletion page as a child-framed skinned dialog.
 */
#include "tunedesk/app/secure_delete_ui/CCompleteDeleteFileDlg.h"

namespace app {

CCompleteDeleteFileDlg::CCompleteDeleteFileDlg(QWidget* parent) : CSkinnedDialog(kTemplateId, Frame::Child, parent) {}

}  // namespace app
