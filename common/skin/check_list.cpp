/*
 * Provides a table model for check lists and the way a QTreeView shows it. The model reads its
 * rows through RowCount, CellText, IsChecked and SetChecked, and takes its headers and alignments
 * from a ListColumn table. The delegate draws a check-only cell as a lone centred box, toggles it
 * on a left click or Space, and draws grid lines on every cell. SetUpListView joins view, model
 * and delegate, then attaches a ColumnSharer that refits the text columns through
 * ShareColumnWidths after rows change or the viewport resizes, until the user resizes a column by
 * hand.
 */
#include "common/skin/check_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "common/resources/resource_module.h"

namespace common {
namespace {

// Colour of the grid lines drawn on the right and bottom edge of each cell.
const QColor kGridColor(0xE5, 0xEA, 0xF1);

// Only a checkable cell without text gets the centred indicator and the delegate's own toggling; a
// checkable cell with text is left to the default delegate.
bool IsCheckOnlyCell(const QModelIndex& index) {
  return (index.flags() & Qt::ItemIsUserCheckable) && index.data(Qt::DisplayRole).toString().isEmpty();
}

// Keeps the style's indicator size but ignores its position, centring the box in the cell.
QRect CentredIndicator(const QStyleOptionViewItem& option) {
  const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, option.widget);
  QRect centred(QPoint(0, 0), box.size());
  centred.moveCenter(option.rect.center());
  return centred;
}

}  // namespace

CheckListModel::CheckListModel(std::span<const ListColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns) {}

// A flat table: any valid parent has no rows, so the tree view shows no children.
int CheckListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(RowCount()); }

int CheckListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant CheckListModel::data(const QModelIndex& index, int role) const {
  // Indexes outside the current rows or columns yield an empty value rather than reaching the row
  // accessors.
  if (!index.isValid() || size_t(index.row()) >= RowCount() || size_t(index.column()) >= columns_.size()) return {};
  const size_t row = size_t(index.row());
  switch (role) {
    case Qt::CheckStateRole:
      return index.column() == kCheckColumn ? QVariant(IsChecked(row) ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::TextAlignmentRole: return QVariant::fromValue(columns_[size_t(index.column())].alignment);
    case Qt::DisplayRole:
    // The tooltip repeats the cell text, so a text elided by the view can be read whole; the check
    // column has no text.
    case Qt::ToolTipRole: return index.column() == kCheckColumn ? QVariant() : QVariant(CellText(row, index.column()));
    default: return {};
  }
}

bool CheckListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the check state of the check column is writable; any other column or role is refused.
  if (!index.isValid() || index.column() != kCheckColumn || role != Qt::CheckStateRole) return false;
  if (size_t(index.row()) >= RowCount()) return false;
  // Only Qt::Checked stores true; a partial state is stored as unchecked.
  SetChecked(size_t(index.row()), value.value<Qt::CheckState>() == Qt::Checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // No column is editable, so a check toggle is the only change a user can make through the view.
  if (index.column() == kCheckColumn) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant CheckListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= columns_.size()) return {};
  const ListColumn& column = columns_[size_t(section)];
  // A column with no text id (0) shows a single space as its header.
  if (role == Qt::DisplayRole) return column.headerTextId ? ResourceQText(column.headerTextId) : QStringLiteral(" ");
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.alignment);
  return {};
}

void CheckListModel::SetAllChecked(bool checked) {
  const size_t count = RowCount();
  for (size_t row = 0; row < count; ++row) SetChecked(row, checked);
  // One signal spans the whole check column rather than one per row; an empty model emits nothing,
  // as index(-1) would be invalid.
  if (count) emit dataChanged(index(0, kCheckColumn), index(int(count) - 1, kCheckColumn), {Qt::CheckStateRole});
}

// Row numbers in ascending order; empty when none is checked.
std::vector<size_t> CheckListModel::CheckedRows() const {
  std::vector<size_t> rows;
  for (size_t row = 0, count = RowCount(); row < count; ++row)
    if (IsChecked(row)) rows.push_back(row);
  return rows;
}

// Inverted or out-of-range ranges are ignored; the signal covers every column of the rows.
void CheckListModel::RowsChanged(size_t first, size_t last) {
  if (first > last || last >= RowCount()) return;
  emit dataChanged(index(int(first), 0), index(int(last), int(columns_.size()) - 1));
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (IsCheckOnlyCell(index)) {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // The background and selection as for any cell, then the indicator alone, centred.
    item.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    // First pass: background and selection as for any cell, with the indicator feature removed so
    // the style draws no box of its own.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    QStyleOptionViewItem indicator = option;
    initStyleOption(&indicator, index);
    indicator.rect = CentredIndicator(indicator);
    // The On/Off bits come from the model's check state, whatever state the option carried.
    indicator.state =
        (indicator.state & ~(QStyle::State_On | QStyle::State_Off)) |
        (index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &indicator, painter, indicator.widget);
  } else {
    QStyledItemDelegate::paint(painter, option, index);
  }
  // Saved and restored so the grid pen does not carry over into later painting with the same
  // painter.
  painter->save();
  painter->setPen(kGridColor);
  painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
  painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  painter->restore();
}

QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Rows are at least kRowHeight tall, taller only when the style asks for more.
  size.setHeight(std::max(size.height(), kRowHeight));
  return size;
}

bool ListCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  if (!IsCheckOnlyCell(index)) return QStyledItemDelegate::editorEvent(event, model, option, index);
  // A toggle is a left-button release inside the cell or the Space key.
  const bool toggles =
      (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
       option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint())) ||
      (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
  // Presses and double clicks in the cell are taken too, so they never start anything else.
  if (!toggles) return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
  // Flips the state through setData and returns its result, so a model that refuses leaves the
  // event unconsumed.
  return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// Returns one width per wanted entry; given needs at least as many entries. With room to spare,
// e.g. wanted {50,50}, given {100,300}, room 200: the spare 100 splits 25 and 75, giving {75,125};
// integer division may leave a few pixels unused. Given widths below 1 count as 1, so givenTotal
// is never zero.
std::vector<int> ShareColumnWidths(const std::vector<int>& wanted, const std::vector<int>& given, int room) {
  const size_t count = wanted.size();
  std::vector<int> widths(count, 0);
  if (count == 0) return widths;
  // Negative room is treated as zero.
  room = std::max(room, 0);
  long long wantedTotal = 0, givenTotal = 0;
  for (size_t column = 0; column < count; ++column) {
    wantedTotal += wanted[column];
    givenTotal += std::max(given[column], 1);
  }
  if (wantedTotal <= room) {
    // Everything fits: the room left over in the measure of the given widths.
    long long spare = room - wantedTotal;
    for (size_t column = 0; column < count; ++column) {
      const long long extra = spare * std::max(given[column], 1) / givenTotal;
      widths[column] = wanted[column] + int(extra);
    }
    return widths;
  }
  // Short of room: columns that need no more than an even share of what is left get what they
  // need; the others share the rest in the measure of what they want.
  std::vector<bool> settled(count, false);
  long long left = room;
  size_t open = count;
  // Repeats because settling a column raises the even share for the rest. Wanted {30,200,100},
  // room 240: share 80 settles 30 (left 210); share 105 settles 100 (left 110); share 110 settles
  // nothing, and the open column gets 110, giving {30,110,100}.
  for (bool changed = true; changed && open > 0;) {
    changed = false;
    // The share is fixed for the whole pass, so a column settled late in a pass only raises the
    // share on the next pass.
    const long long share = left / static_cast<long long>(open);
    for (size_t column = 0; column < count; ++column) {
      if (settled[column] || wanted[column] > share) continue;
      widths[column] = wanted[column];
      settled[column] = true;
      left -= wanted[column];
      --open;
      changed = true;
    }
  }
  long long openWanted = 0;
  for (size_t column = 0; column < count; ++column)
    if (!settled[column]) openWanted += wanted[column];
  for (size_t column = 0; column < count; ++column)
    if (!settled[column]) widths[column] = int(openWanted > 0 ? left * wanted[column] / openWanted : 0);
  return widths;
}

namespace {

// Keeps the text columns of one list sharing its width as the list and its rows change.
class ColumnSharer : public QObject {
 public:
  // Enough rows to know what a column's texts need without reading a large list whole.
  static constexpr int kMeasuredRows = 400;
  // Air around a text in its cell (the cell's margins and the grid line).
  static constexpr int kTextAir = 14;

  // Parented to the view, so it lives exactly as long as the view does.
  ColumnSharer(QTreeView& view, std::span<const ListColumn> columns) : QObject(&view), view_(view), columns_(columns) {
    refit_.setSingleShot(true);
    // Single shot and restarted by each trigger, so a burst of changes leads to one Fit, 50 ms
    // after the last.
    refit_.setInterval(50);  // rows come in bursts during a scan
    connect(&refit_, &QTimer::timeout, this, &ColumnSharer::Fit);
    QAbstractItemModel* model = view.model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { refit_.start(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { refit_.start(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { refit_.start(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { refit_.start(); });
    // sectionResized is emitted synchronously, so while Fit runs fitting_ marks the resizes as its
    // own; any other resize is taken as the user's, and byHand_ then stops fitting for the view's
    // lifetime.
    connect(view.header(), &QHeaderView::sectionResized, this, [this] {
      if (!fitting_) byHand_ = true;
    });
    view.viewport()->installEventFilter(this);
    refit_.start();
  }

 protected:
  // Viewport resizes also trigger a refit; the event always passes on unfiltered.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) refit_.start();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Fit() {
    // Column 0 keeps its fixed width and is never measured; with fewer than two columns there is
    // nothing to share.
    if (byHand_ || columns_.size() < 2) return;
    const QFontMetrics text(view_.font());
    const QFontMetrics header(view_.header()->font());
    QAbstractItemModel& model = *view_.model();
    // At most kMeasuredRows rows are measured, so wider texts further down may be elided.
    const int rows = std::min(model.rowCount(), kMeasuredRows);
    std::vector<int> wanted, given;
    for (int column = 1; column < int(columns_.size()); ++column) {
      // A column needs the widest of its header text and its measured cell texts, plus kTextAir.
      int need = header.horizontalAdvance(model.headerData(column, Qt::Horizontal).toString());
      for (int row = 0; row < rows; ++row)
        need = std::max(need, text.horizontalAdvance(model.index(row, column).data().toString()));
      wanted.push_back(need + kTextAir);
      given.push_back(columns_[size_t(column)].width);
    }
    // The room beside column 0; it can be negative in a narrow view, which ShareColumnWidths
    // treats as zero.
    const int room = view_.viewport()->width() - view_.header()->sectionSize(0);
    const std::vector<int> widths = ShareColumnWidths(wanted, given, room);
    fitting_ = true;
    for (size_t column = 0; column < widths.size(); ++column)
      view_.header()->resizeSection(int(column) + 1, widths[column]);
    fitting_ = false;
  }

  QTreeView& view_;
  std::span<const ListColumn> columns_;
  QTimer refit_;
  bool fitting_ = false;
  bool byHand_ = false;
};

}  // namespace

// The model and the column table are only referenced, never copied, so both must outlive the view;
// the model keeps its own span of the columns too.
void SetUpListView(QTreeView& view, QAbstractItemModel& model, std::span<const ListColumn> columns) {
  view.setModel(&model);
  view.setItemDelegate(new ListCellDelegate(&view));
  view.setRootIsDecorated(false);
  view.setUniformRowHeights(true);
  view.setAllColumnsShowFocus(true);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.setTextElideMode(Qt::ElideMiddle);
  view.setAlternatingRowColors(false);
  QPalette colors = view.palette();
  colors.setColor(QPalette::Base, Qt::white);
  colors.setColor(QPalette::Text, Qt::black);
  view.setPalette(colors);
  // The style sheet repeats the palette's white and black because a style sheet inherited from a
  // skinned window overrides palette colours.
  view.setStyleSheet(QStringLiteral("QTreeView { background: #FFFFFF; color: #000000; }"));
  QHeaderView* header = view.header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->setMinimumSectionSize(12);
  for (size_t column = 0; column < columns.size(); ++column) {
    header->resizeSection(int(column), columns[column].width);
    // Column 0 is fixed; the others can be dragged, which ends automatic sharing for this view.
    header->setSectionResizeMode(int(column), column == 0 ? QHeaderView::Fixed : QHeaderView::Interactive);
  }
  // Owned by the view through its QObject parent; no pointer to it is kept.
  new ColumnSharer(view, columns);
}

}  // namespace common
