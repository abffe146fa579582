#pragma once
// Page 9 of the main window: secure file deletion (dialog template 136).
#include "common/skin/CSkinnedDialog.h"

namespace app {

class CCompleteDeleteFileDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 136;

  explicit CCompleteDeleteFileDlg(QWidget* parent = nullptr);
};

}  // namespace app
