/*
 * Builds the settings page from skinned dialog template 119 as a child frame.
 */
#include "tunedesk/app/settings_ui/CEnvDlg.h"

namespace app {

CEnvDlg::CEnvDlg(QWidget* parent) : CSkinnedDialog(kTemplateId, Frame::Child, parent) {}

}  // namespace app
