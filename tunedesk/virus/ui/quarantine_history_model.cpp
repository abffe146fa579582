/*
 * Supplies quarantined entries to the check-list base class, which draws the boxes through
 * IsChecked/SetChecked and asks CellText for the other columns. Restore failures are held apart
 * from the entries as a set of entry idx values.
 */
#include "tunedesk/virus/ui/quarantine_history_model.h"

#include "common/resources/resource_module.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

// One entry per Column value, in enum order: header text id, width and alignment.
const common::ListColumn QuarantineHistoryModel::kColumns[kColumnCount] = {
    {0, 25, Qt::AlignCenter},
    {5290, 120, Qt::AlignLeft | Qt::AlignVCenter},
    {5289, 90, Qt::AlignLeft | Qt::AlignVCenter},
    {5004, 90, Qt::AlignLeft | Qt::AlignVCenter},
    {5005, 150, Qt::AlignLeft | Qt::AlignVCenter},
    {5093, 75, Qt::AlignCenter},
};

QString QuarantineHistoryModel::CellText(size_t row, int column) const {
  const QuarantineEntry& entry = entries_[row];
  switch (column) {
    case kScanTimeColumn: return QString::fromStdString(entry.scanTime);
    case kVirusNameColumn: return QString::fromStdString(entry.virusName);
    case kFileNameColumn: return QString::fromStdString(entry.FileName());
    case kFolderColumn: return QString::fromStdString(entry.Folder());
    case kRestoreColumn:
      // The failure is looked up by the entry's idx, not its row, so the mark follows the entry.
      return restoreFailed_.count(entry.idx) ? common::ResourceQText(IDS_VIRUS_TREAT_FAILED) : QString();
    default: return {};
  }
}

// A fresh list drops every failure mark; only SetRestored sets them.
void QuarantineHistoryModel::SetEntries(std::vector<QuarantineEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  restoreFailed_.clear();
  endResetModel();
}

void QuarantineHistoryModel::SetRestored(std::vector<QuarantineEntry> entries,
                                         const std::vector<QuarantineEntry>& notRestored) {
  beginResetModel();
  entries_ = std::move(entries);
  restoreFailed_.clear();
  for (const QuarantineEntry& entry : notRestored) restoreFailed_.insert(entry.idx);
  endResetModel();
}

}  // namespace virus
