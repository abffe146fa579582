#pragma once
// The list controls with check boxes that the windows share (scan results, quarantine and backup
// histories, cleaner results, startup programs, services): a check-box column first, full-row
// selection, grid lines, black text on white, fixed column widths.
//
//   class ResultModel : public common::CheckListModel { ... RowCount, IsChecked, SetChecked, CellText };
//   common::SetUpListView(*Control<QTreeView>(IDC_LIST), model, ResultModel::kColumns);
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QVariant>
#include <span>
#include <vector>

class QTreeView;
class QAbstractItemModel;

namespace common {

struct ListColumn {
  int headerTextId;  // 0: the header shows a single blank
  int width;
  Qt::Alignment alignment;
};

// A list whose first column is a check box and whose other columns are texts. Subclasses give
// the rows; the check boxes belong to the user (only the window thread changes them).
class CheckListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kCheckColumn = 0;

  CheckListModel(std::span<const ListColumn> columns, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const final;
  int columnCount(const QModelIndex& parent = {}) const final;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const final;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) final;
  Qt::ItemFlags flags(const QModelIndex& index) const final;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const final;

  // Every row's check box set (select all / none); the views are told in one change.
  void SetAllChecked(bool checked);
  // The rows whose check box is set, first to last.
  std::vector<size_t> CheckedRows() const;

 protected:
  virtual size_t RowCount() const = 0;
  virtual bool IsChecked(size_t row) const = 0;
  virtual void SetChecked(size_t row, bool checked) = 0;
  // The text of a column after the check box.
  virtual QString CellText(size_t row, int column) const = 0;

  // Every column of the rows first to last changed (nothing when first > last or last is past the end).
  void RowsChanged(size_t first, size_t last);

 private:
  std::span<const ListColumn> columns_;
};

// Cells with grid lines; a cell that holds only a check box shows it centred, and a click anywhere
// in that cell toggles it.
class ListCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Rows keep some air around their text and check box.
  static constexpr int kRowHeight = 22;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// Gives view the model (owned elsewhere) and the list's look and column widths. The columns after
// the first share the list's width: each gets what its header and texts need while the list has
// room, the room left over goes to them in the measure of their given widths, and when the room is
// short the columns that need more than an even share give way first (their texts then keep their
// beginning and end, the whole text in the tooltip). Once the user has sized a column by hand, the
// list keeps the user's widths.
void SetUpListView(QTreeView& view, QAbstractItemModel& model, std::span<const ListColumn> columns);

// The widths that columns wanting `wanted` pixels get from `room` pixels (the rule above); `given`
// are their widths from the template, which weigh the room left over.
std::vector<int> ShareColumnWidths(const std::vector<int>& wanted, const std::vector<int>& given, int room);

}  // namespace common
