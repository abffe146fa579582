#pragma once
// The quarantine history window (dialog template 135): the files the treatment quarantined, each
// with the time of the scan that found it, and their restore. It works on its own thread with the
// virus history database open (written back when the window goes).
#include <memory>
#include <string>

#include "common/skin/CSkinnedDialog.h"

namespace common {
class CProtectedDB;
}

namespace virus {

class QuarantineHistoryModel;

class CVirusHistoryDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 135;
  static constexpr int IDC_RESTORE = 1006;
  static constexpr int IDC_CLOSE_BUTTON = 1007;
  static constexpr int IDC_HISTORY_LIST = 1192;
  static constexpr int IDC_SELECT_ALL = 1193;
  // Faces of the select-all toggle: the next press checks every row / clears every row.
  static constexpr int kCheckAllFaceId = 2261;
  static constexpr int kClearAllFaceId = 2262;

  explicit CVirusHistoryDlg(std::string installDir, QWidget* parent = nullptr);
  ~CVirusHistoryDlg() override;

  const QuarantineHistoryModel& History() const { return *history_; }
  bool IsLoaded() const { return database_ != nullptr; }

 protected:
  void customEvent(QEvent* event) override;

 private:
  void ConnectButtons();
  void Load();
  void ToggleAll();
  void Restore();

  std::string installDir_;
  QuarantineHistoryModel* history_;
  std::unique_ptr<common::CProtectedDB> database_;
  bool checkAllNext_ = true;  // what the next press of the select-all toggle sets
};

}  // namespace virus
