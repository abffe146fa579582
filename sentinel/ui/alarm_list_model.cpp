/*
 * Keeps the alarm rows in a vector and brackets every change with the model's insert, remove or
 * reset calls, so attached views stay in step. Ids come from a counter that Clear does not reset,
 * so an id is never handed out twice.
 */
#include "sentinel/ui/alarm_list_model.h"

namespace sentinel {

// Ids count up from 1 and are never reused: after appending rows with ids 1, 2 and 3 and removing
// the first, RowOfId(3) returns 1.
quint64 AlarmListModel::Append(const QString& virusName, const QString& path) {
  const int row = int(rows_.size());
  beginInsertRows({}, row, row);
  rows_.push_back({nextId_++, virusName, path, true});
  endInsertRows();
  return rows_.back().id;
}

// This is a linear search, because rows shift when earlier ones are removed.
int AlarmListModel::RowOfId(quint64 id) const {
  for (size_t row = 0; row < rows_.size(); ++row)
    if (rows_[row].id == id) return int(row);
  return -1;
}

// Out-of-range rows, including the -1 from RowOfId, are ignored.
void AlarmListModel::RemoveRow(int row) {
  if (row < 0 || size_t(row) >= rows_.size()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void AlarmListModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void AlarmListModel::Untick(int row) {
  if (row < 0 || size_t(row) >= rows_.size()) return;
  rows_[size_t(row)].checked = false;
  // Only this one row is reported as changed, so views redraw just that row.
  RowsChanged(size_t(row), size_t(row));
}

QString AlarmListModel::CellText(size_t row, int column) const {
  // Column 0, the check box column, has no text.
  return column == kVirusColumn ? rows_[row].virusName : column == kFileColumn ? rows_[row].path : QString();
}

}  // namespace sentinel
