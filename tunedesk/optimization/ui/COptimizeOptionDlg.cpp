#include "tunedesk/optimization/ui/COptimizeOptionDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QTimer>

#include "tunedesk/optimization/optimization.h"

namespace optimization {

namespace {

// Radio buttons of one group: exactly the one at index checked (none for -1).
template <size_t N>
void Choose(common::CSkinnedDialog& dialog, const std::array<int, N>& buttons, int index) {
  for (size_t at = 0; at < N; ++at) {
    auto* button = dialog.Control<QAbstractButton>(buttons[at]);
    if (!button) continue;
    // A group that must keep one button checked would refuse to clear the last one.
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive();
    if (group) group->setExclusive(false);
    button->setChecked(int(at) == index);
    if (group) group->setExclusive(exclusive);
  }
}

template <size_t N>
int Chosen(const common::CSkinnedDialog& dialog, const std::array<int, N>& buttons) {
  for (size_t at = 0; at < N; ++at) {
    if (auto* button = dialog.Control<QAbstractButton>(buttons[at]); button && button->isChecked()) return int(at);
  }
  return -1;
}

}  // namespace

COptimizeOptionDlg::COptimizeOptionDlg(const std::string& option, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::FreeStanding, parent) {
  const OptionChoice choice = ParseOption(option);
  Choose(*this, kConnectionButtons, choice.connection);
  Choose(*this, kDialupButtons, choice.dialup);
  for (size_t box = 0; box < kCheckBoxes.size(); ++box)
    if (auto* check = Control<QAbstractButton>(kCheckBoxes[box])) check->setChecked(choice.checks[box]);
  if (auto* ok = Control<QAbstractButton>(IDC_OK_OPTIONS))
    connect(ok, &QAbstractButton::clicked, this, &COptimizeOptionDlg::Confirm);
}

void COptimizeOptionDlg::Confirm() {
  OptionChoice choice;
  choice.connection = Chosen(*this, kConnectionButtons);
  choice.dialup = Chosen(*this, kDialupButtons);
  for (size_t box = 0; box < kCheckBoxes.size(); ++box) {
    auto* check = Control<QAbstractButton>(kCheckBoxes[box]);
    choice.checks[box] = check && check->isChecked();
  }
  result_ = FormatOption(choice);
  accept();
}

// The close button posts a close request: the dialog ends after the click, without a result.
void COptimizeOptionDlg::CloseCommand() {
  QTimer::singleShot(0, this, [this] { reject(); });
}

}  // namespace optimization
