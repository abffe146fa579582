#pragma once
// The history cleaner's dialog (template 118), run modally from the cleaning page.
#include "common/skin/CSkinnedDialog.h"

namespace cleaning {

class CHisCleanDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 118;

  explicit CHisCleanDlg(QWidget* parent = nullptr);
};

}  // namespace cleaning
