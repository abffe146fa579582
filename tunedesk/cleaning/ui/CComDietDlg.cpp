/*
 * Builds the cleaning page and connects each of its three buttons to a method that creates a fresh
 * cleaner engine on the stack and shows that cleaner's dialog modally over it, so no engine lives
 * beyond one run.
 */
#include "tunedesk/cleaning/ui/CComDietDlg.h"

#include <QAbstractButton>

#include "platform/paths.h"
#include "tunedesk/cleaning/cleaning.h"
#include "tunedesk/cleaning/ui/CHDDCleanDlg.h"
#include "tunedesk/cleaning/ui/CHisCleanDlg.h"
#include "tunedesk/cleaning/ui/CRegCleanDlg.h"

namespace cleaning {

CComDietDlg::CComDietDlg(QWidget* parent) : CComDietDlg(platform::installDir(), parent) {}

CComDietDlg::CComDietDlg(std::string installDir, QWidget* parent)
    : CSkinnedDialog(kTemplateId, Frame::Child, parent), installDir_(std::move(installDir)) {
  // Each button id is paired with the member that runs its cleaner; a button missing from the
  // template is skipped, and its cleaner then cannot be reached from this page.
  const std::pair<int, void (CComDietDlg::*)()> commands[] = {
      {IDC_REGISTRY_CLEANER, &CComDietDlg::RunRegistryCleaner},
      {IDC_DISK_CLEANER, &CComDietDlg::RunDiskCleaner},
      {IDC_HISTORY_CLEANER, &CComDietDlg::RunHistoryCleaner},
  };
  for (const auto& [id, run] : commands)
    if (auto* button = Control<QAbstractButton>(id)) connect(button, &QAbstractButton::clicked, this, run);
}

void CComDietDlg::RunRegistryCleaner() {
  // Declared before the dialog, the engine is destroyed after it, as the dialog's reference to it
  // requires.
  RegistryCleaner engine(installDir_);
  CRegCleanDlg dialog(engine, this);
  dialog.exec();
}

void CComDietDlg::RunDiskCleaner() {
  DiskCleaner engine(installDir_, MachineDiskFolders(installDir_));
  CHDDCleanDlg dialog(engine, this);
  dialog.exec();
}

void CComDietDlg::RunHistoryCleaner() {
  HistoryCleaner engine;
  CHisCleanDlg dialog(engine, this);
  dialog.exec();
}

}  // namespace cleaning
