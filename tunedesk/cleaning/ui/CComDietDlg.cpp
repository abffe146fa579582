#include "tunedesk/cleaning/ui/CComDietDlg.h"

#include <QAbstractButton>

#include "tunedesk/cleaning/ui/CHDDCleanDlg.h"
#include "tunedesk/cleaning/ui/CHisCleanDlg.h"
#include "tunedesk/cleaning/ui/CRegCleanDlg.h"

namespace cleaning {
namespace {

template <class Dialog>
void RunModally(QWidget* owner) {
  Dialog dialog(owner);
  dialog.exec();
}

}  // namespace

CComDietDlg::CComDietDlg(QWidget* parent) : CSkinnedDialog(kTemplateId, Frame::Child, parent) {
  const std::pair<int, void (*)(QWidget*)> commands[] = {
      {IDC_REGISTRY_CLEANER, &RunModally<CRegCleanDlg>},
      {IDC_DISK_CLEANER, &RunModally<CHDDCleanDlg>},
      {IDC_HISTORY_CLEANER, &RunModally<CHisCleanDlg>},
  };
  for (const auto& [id, run] : commands)
    if (auto* button = Control<QAbstractButton>(id))
      connect(button, &QAbstractButton::clicked, this, [this, run = run] { run(this); });
}

}  // namespace cleaning
