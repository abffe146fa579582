#pragma once
// Page 2 of the main window: system optimization (dialog template 116): the optimizer's start, options,
// recovery and the startup-program manager.
#include "common/skin/CSkinnedDialog.h"

namespace optimization {

class COptimizeDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 116;

  explicit COptimizeDlg(QWidget* parent = nullptr);
};

}  // namespace optimization
