#pragma once
// The scan window's result list (control 1187): one row per detection, six columns (the check
// box, virus name, file name, folder, size in KB, treatment result). The rows mirror what the
// scan and the treatment report; a check box the user changes is written through to the
// session's result list, which the treatment reads.
#include <vector>

#include "common/skin/check_list.h"
#include "tunedesk/virus/scan_results.h"

namespace virus {

class VirusResultModel : public common::CheckListModel {
  Q_OBJECT

 public:
  enum Column {
    kVirusNameColumn = kCheckColumn + 1,
    kFileNameColumn,
    kFolderColumn,
    kSizeColumn,
    kTreatmentColumn,
    kColumnCount
  };
  static const common::ListColumn kColumns[kColumnCount];

  // checks: the list the treatment reads (the session's), nullptr for a list shown only.
  explicit VirusResultModel(VirusResultList* checks, QObject* parent = nullptr);

  // A row reported by the scan (index == count appends; a smaller index means a new run).
  void RowAdded(size_t index, const VirusScanResult& row);
  // A row changed by the treatment.
  void RowChanged(size_t index, const VirusScanResult& row);

  const VirusScanResult& Row(size_t index) const { return rows_.at(index); }

 protected:
  size_t RowCount() const override { return rows_.size(); }
  bool IsChecked(size_t row) const override { return rows_[row].checked; }
  void SetChecked(size_t row, bool checked) override;
  QString CellText(size_t row, int column) const override;

 private:
  VirusResultList* checks_;
  std::vector<VirusScanResult> rows_;
};

}  // namespace virus
