#pragma once
// The registry cleaner's dialog (template 112), run modally from the cleaning page.
#include "common/skin/CSkinnedDialog.h"

namespace cleaning {

class CRegCleanDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 112;

  explicit CRegCleanDlg(QWidget* parent = nullptr);
};

}  // namespace cleaning
