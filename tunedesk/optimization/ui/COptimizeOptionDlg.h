#pragma once
// The option dialog shown before every optimization (dialog template 115): the connection kind, the
// dial-up answer and five check boxes, read from and written as the seven characters of OPTION.
#include <array>
#include <optional>
#include <string>

#include "common/skin/CSkinnedDialog.h"

namespace optimization {

class COptimizeOptionDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 115;
  static constexpr std::array<int, 3> kConnectionButtons = {1057, 1058, 1213};
  static constexpr std::array<int, 2> kDialupButtons = {1049, 1050};
  static constexpr std::array<int, 5> kCheckBoxes = {1059, 1060, 1061, 1215, 1063};
  static constexpr int IDC_OK_OPTIONS = 1064;

  explicit COptimizeOptionDlg(const std::string& option, QWidget* parent = nullptr);

  // The seven characters chosen; nullopt until OK closed the dialog.
  const std::optional<std::string>& Result() const { return result_; }

 protected:
  void CloseCommand() override;

 private:
  void Confirm();

  std::optional<std::string> result_;
};

}  // namespace optimization
