#pragma once
// Page 8 of the main window: the virus scan (dialog template 133): the folder tree, the scan
// commands and the history.
#include "common/skin/CSkinnedDialog.h"

namespace virus {

class CVirusDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 133;

  explicit CVirusDlg(QWidget* parent = nullptr);
};

}  // namespace virus
