#pragma once
// The disk cleaner's dialog (template 122), run modally from the cleaning page.
#include "common/skin/CSkinnedDialog.h"

namespace cleaning {

class CHDDCleanDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 122;

  explicit CHDDCleanDlg(QWidget* parent = nullptr);
};

}  // namespace cleaning
