#pragma once
// Page 6 of the main window: cleaning (dialog template 121). Three buttons, each running one
// cleaner's dialog modally over a new session of its engine: 1123 the registry cleaner, 1124 the
// disk cleaner, 1125 the history cleaner.
#include <string>

#include "common/skin/CSkinnedDialog.h"

namespace cleaning {

class CComDietDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 121;
  static constexpr int IDC_REGISTRY_CLEANER = 1123;
  static constexpr int IDC_DISK_CLEANER = 1124;
  static constexpr int IDC_HISTORY_CLEANER = 1125;

  explicit CComDietDlg(QWidget* parent = nullptr);
  // installDir: where the cleaners keep their backups (InstallDir).
  CComDietDlg(std::string installDir, QWidget* parent);

 private:
  void RunRegistryCleaner();
  void RunDiskCleaner();
  void RunHistoryCleaner();

  std::string installDir_;
};

}  // namespace cleaning
