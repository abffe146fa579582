#pragma once
// The result lists of the registry and disk cleaners: a check box and the columns of the entry.
// The rows mirror what the scan reports; the check boxes belong to the user, and the repair or
// clean takes a copy of the rows with their ticks when it starts.
#include <vector>

#include "common/skin/check_list.h"
#include "tunedesk/cleaning/cleaning.h"

namespace cleaning {

// A list of rows with a `ticked` member, each added as the engine reports it.
template <class Row>
class CleanerListModel : public common::CheckListModel {
 public:
  using CheckListModel::CheckListModel;

  // A row of the scan: index == count appends; a smaller index starts the list afresh.
  void RowAdded(size_t index, const Row& row) {
    if (index < rows_.size()) {
      beginResetModel();
      rows_.resize(index);
      endResetModel();
    }
    beginInsertRows({}, int(rows_.size()), int(index));
    rows_.resize(index);
    rows_.push_back(row);
    endInsertRows();
  }
  void Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
  }
  const std::vector<Row>& Rows() const { return rows_; }
  size_t TickedCount() const { return CheckedRows().size(); }

 protected:
  size_t RowCount() const override { return rows_.size(); }
  bool IsChecked(size_t row) const override { return rows_[row].ticked; }
  void SetChecked(size_t row, bool checked) override { rows_[row].ticked = checked; }

  std::vector<Row> rows_;
};

// The registry cleaner's list: root, key path, value name, value data, description.
class RegistryEntryModel : public CleanerListModel<RegistryEntry> {
  Q_OBJECT

 public:
  enum Column {
    kRootColumn = kCheckColumn + 1,
    kKeyColumn,
    kNameColumn,
    kDataColumn,
    kDescriptionColumn,
    kColumnCount
  };
  static const common::ListColumn kColumns[kColumnCount];

  explicit RegistryEntryModel(QObject* parent = nullptr) : CleanerListModel(kColumns, parent) {}

 protected:
  QString CellText(size_t row, int column) const override;
};

// The disk cleaner's list: file name, folder, size, extension.
class DiskFileModel : public CleanerListModel<DiskFile> {
  Q_OBJECT

 public:
  enum Column { kNameColumn = kCheckColumn + 1, kFolderColumn, kSizeColumn, kExtensionColumn, kColumnCount };
  static const common::ListColumn kColumns[kColumnCount];

  explicit DiskFileModel(QObject* parent = nullptr) : CleanerListModel(kColumns, parent) {}

  // The ticked rows' number and bytes.
  uint64_t TickedBytes() const;

 protected:
  QString CellText(size_t row, int column) const override;
};

}  // namespace cleaning
