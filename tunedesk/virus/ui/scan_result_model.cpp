/*
 * Keeps the window's own copy of the scan rows. RowAdded and RowChanged mirror the session's
 * reports, and the check-list base renders each cell through CellText. A check the user changes is
 * stored in the copy and, when a list was given, in the session's list at the same index.
 */
#include "tunedesk/virus/ui/scan_result_model.h"

#include "common/resources/resource_module.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

const common::ListColumn VirusResultModel::kColumns[kColumnCount] = {
    {0, 18, Qt::AlignCenter},
    {5289, 120, Qt::AlignLeft | Qt::AlignVCenter},
    {5004, 90, Qt::AlignLeft | Qt::AlignVCenter},
    {5005, 189, Qt::AlignLeft | Qt::AlignVCenter},
    {5006, 67, Qt::AlignLeft | Qt::AlignVCenter},
    {5093, 67, Qt::AlignCenter},
};

namespace {

// None and Treating give an empty cell; while treating, the folder column shows text instead.
QString TreatmentText(TreatmentState state) {
  switch (state) {
    case TreatmentState::Treated: return common::ResourceQText(IDS_VIRUS_TREATED);
    case TreatmentState::Failed: return common::ResourceQText(IDS_VIRUS_TREAT_FAILED);
    case TreatmentState::None:
    case TreatmentState::Treating: break;
  }
  return {};
}

}  // namespace

VirusResultModel::VirusResultModel(VirusResultList* checks, QObject* parent)
    : common::CheckListModel(kColumns, parent), checks_(checks) {}

void VirusResultModel::SetChecked(size_t row, bool checked) {
  rows_[row].checked = checked;
  // The same index is used in the session's list, so rows must stay in the session's order.
  if (checks_) checks_->SetChecked(row, checked);
}

QString VirusResultModel::CellText(size_t index, int column) const {
  const VirusScanResult& row = rows_[index];
  switch (column) {
    case kVirusNameColumn: return QString::fromStdString(row.virusName);
    case kFileNameColumn: return QString::fromStdString(row.fileName);
    case kFolderColumn:
      return row.treatment == TreatmentState::Treating ? common::ResourceQText(IDS_VIRUS_TREATING)
                                                       : QString::fromStdString(row.folder);
    case kSizeColumn: return QString::fromStdString(row.SizeText());
    case kTreatmentColumn: return TreatmentText(row.treatment);
    default: return {};
  }
}

// A smaller index cuts the list to that length first: with five rows, RowAdded(0, r) empties the
// list and then inserts row 0. A larger index pads the list with default rows: with two rows,
// index 4 inserts rows 2 to 4.
void VirusResultModel::RowAdded(size_t index, const VirusScanResult& row) {
  if (index < rows_.size()) {
    // The scan starts its list afresh.
    beginResetModel();
    rows_.resize(index);
    endResetModel();
  }
  beginInsertRows({}, int(rows_.size()), int(index));
  rows_.resize(index);
  rows_.push_back(row);
  endInsertRows();
}

void VirusResultModel::RowChanged(size_t index, const VirusScanResult& row) {
  // Changes for rows not yet added are ignored.
  if (index >= rows_.size()) return;
  // The check box belongs to the user: only this thread changes it, so its own value stands.
  const bool checked = rows_[index].checked;
  rows_[index] = row;
  rows_[index].checked = checked;
  RowsChanged(index, index);
}

}  // namespace virus
