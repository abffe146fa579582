#pragma once
// Page 4 of the main window: the agent and scan-schedule settings (dialog template 119).
#include "common/skin/CSkinnedDialog.h"

namespace app {

class CEnvDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 119;

  explicit CEnvDlg(QWidget* parent = nullptr);
};

}  // namespace app
