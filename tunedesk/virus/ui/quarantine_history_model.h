#pragma once
// The history window's list (control 1192): one row per quarantined file with its check box, the
// time of the scan that found it, the virus name, the file name and the folder it came from. After
// a restore, a row whose file could not be written back shows text 5100 in its last column.
#include <set>
#include <vector>

#include "common/skin/check_list.h"
#include "tunedesk/virus/quarantine.h"

namespace virus {

class QuarantineHistoryModel : public common::CheckListModel {
  Q_OBJECT

 public:
  enum Column {
    kScanTimeColumn = kCheckColumn + 1,
    kVirusNameColumn,
    kFileNameColumn,
    kFolderColumn,
    kRestoreColumn,
    kColumnCount
  };
  static const common::ListColumn kColumns[kColumnCount];

  explicit QuarantineHistoryModel(QObject* parent = nullptr) : common::CheckListModel(kColumns, parent) {}

  void SetEntries(std::vector<QuarantineEntry> entries);
  const std::vector<QuarantineEntry>& Entries() const { return entries_; }

  // The list after a restore: entries as the restore left them, those of notRestored (checked
  // rows whose files could not be written back) marked as failed.
  void SetRestored(std::vector<QuarantineEntry> entries, const std::vector<QuarantineEntry>& notRestored);

 protected:
  size_t RowCount() const override { return entries_.size(); }
  bool IsChecked(size_t row) const override { return entries_[row].checked; }
  void SetChecked(size_t row, bool checked) override { entries_[row].checked = checked; }
  QString CellText(size_t row, int column) const override;

 private:
  std::vector<QuarantineEntry> entries_;
  std::set<int> restoreFailed_;  // deleted_file idx of rows whose last restore failed
};

}  // namespace virus
