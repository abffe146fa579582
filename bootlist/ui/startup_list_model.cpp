/*
 * Sizes, fills and draws the startup list. StartupColumns turns the list's width into seven column
 * widths, and StartupListModel holds the rows with their ticks and gives each cell's text.
 * ColouredRowsModel sits on top of that model and colours each row from its own tick cell, and
 * CheckBoxHeader paints and toggles a check box in the tick column's header. SetRows replaces all
 * rows at once and keeps a copy of each row's first tick, so the advice column keeps showing the
 * proposal while the user changes ticks. Each real tick change emits ticksChanged.
 */
#include "bootlist/ui/startup_list_model.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>

#include "common/resources/resource_module.h"

namespace bootlist {

using optimization::StartupListRow;

// The width shared out is the list's width less 2, never below 0, and each column gets its share
// in 64ths, rounded down: width 642 gives 640, so the program column (39) gets 640*39/64 = 390 and
// the number column (7) gets 70.
std::array<common::ListColumn, 7> StartupColumns(int listWidth) {
  const int share = std::max(0, listWidth - 2);
  const Qt::Alignment centred = Qt::AlignCenter;
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  // The first column's header id is 0; the other six are the engine's column titles, in the order
  // of the Column enum.
  const std::array<int, 7> headers = {0,
                                      optimization::IDS_STARTUP_COLUMN_NUMBER,
                                      optimization::IDS_STARTUP_COLUMN_PROGRAM,
                                      optimization::IDS_STARTUP_COLUMN_PLACE,
                                      optimization::IDS_STARTUP_COLUMN_ADVICE,
                                      optimization::IDS_STARTUP_COLUMN_COMPANY,
                                      optimization::IDS_STARTUP_COLUMN_DESCRIPTION};
  const std::array<Qt::Alignment, 7> alignments = {centred, centred, left, centred, centred, left, left};
  std::array<common::ListColumn, 7> columns{};
  for (size_t column = 0; column < columns.size(); ++column)
    columns[column] = {headers[column], share * kColumnShares[column] / kShareBase, alignments[column]};
  return columns;
}

// The base is built around columns_ while it is still empty, so the widths are copied afterwards
// into that same array rather than passed in.
StartupListModel::StartupListModel(int listWidth, QObject* parent) : common::CheckListModel(columns_, parent) {
  const auto columns = StartupColumns(listWidth);
  std::copy(columns.begin(), columns.end(), columns_);
}

// The reset tells the view that every row changed. tickedAtFilling_ is rebuilt in step with rows_,
// one entry per row, and ticksChanged is emitted even when the new list is empty.
void StartupListModel::SetRows(std::vector<StartupListRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  tickedAtFilling_.clear();
  for (const StartupListRow& row : rows_) tickedAtFilling_.push_back(row.ticked);
  endResetModel();
  emit ticksChanged();
}

bool StartupListModel::AllTicked() const {
  return !rows_.empty() &&
         std::all_of(rows_.begin(), rows_.end(), [](const StartupListRow& row) { return row.ticked; });
}

QColor StartupListModel::TextColor(bool ticked) { return ticked ? QColor(0xFF, 0, 0) : QColor(0, 0, 0); }

// A row set to the tick it already has returns at once, emitting neither RowsChanged nor
// ticksChanged.
void StartupListModel::SetChecked(size_t row, bool checked) {
  if (rows_[row].ticked == checked) return;
  rows_[row].ticked = checked;
  // The whole row takes the colour of its new state.
  RowsChanged(row, row);
  emit ticksChanged();
}

// Registry rows show the Run value's data without its quotes and also their maker and description;
// folder rows show the file's name and leave those two cells empty. The advice follows the tick
// the row had when filled, not its tick now.
QString StartupListModel::CellText(size_t row, int column) const {
  const StartupListRow& entry = rows_[row];
  const bool registry = entry.source == StartupListRow::Source::RunKey;
  switch (column) {
    case kNumberColumn: return QString::number(entry.number);
    case kProgramColumn:
      return QStringLiteral(" ") +
             QString::fromStdString(registry ? optimization::WithoutQuotes(entry.run.valueData) : entry.file.name);
    case kPlaceColumn:
      return common::ResourceQText(registry ? optimization::IDS_STARTUP_PLACE_REGISTRY
                                            : optimization::IDS_STARTUP_PLACE_FOLDER);
    case kAdviceColumn:
      return tickedAtFilling_[row] ? common::ResourceQText(optimization::IDS_STARTUP_ADVICE_SWITCH_OFF) : QString();
    case kCompanyColumn: return registry ? QStringLiteral(" ") + QString::fromStdString(entry.companyName) : QString();
    case kDescriptionColumn:
      return registry ? QStringLiteral(" ") + QString::fromStdString(entry.fileDescription) : QString();
    default: return {};
  }
}

// Every cell but the tick cell reads its row's check state from the tick column, so one tick
// decides the colour of the whole row.
QVariant ColouredRowsModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::ForegroundRole && index.isValid() && index.column() != common::CheckListModel::kCheckColumn) {
    const bool ticked =
        index.siblingAtColumn(common::CheckListModel::kCheckColumn).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
        Qt::Checked;
    return QBrush(StartupListModel::TextColor(ticked));
  }
  if (role == Qt::BackgroundRole && index.isValid()) return QBrush(Qt::white);
  return QIdentityProxyModel::data(index, role);
}

CheckBoxHeader::CheckBoxHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  // Only a click on the tick column's header flips the box; a click on any other header still
  // emits headerClicked, with the state unchanged.
  connect(this, &QHeaderView::sectionClicked, this, [this](int section) {
    if (section == common::CheckListModel::kCheckColumn) SetChecked(!checked_);
    emit headerClicked(checked_);
  });
}

void CheckBoxHeader::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  viewport()->update();
}

// The section is drawn with the painter saved and restored, so the box is drawn on the painter as
// it was handed in. The box takes the style's indicator size, is centred in the section and is
// always drawn enabled.
void CheckBoxHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (logicalIndex != common::CheckListModel::kCheckColumn) return;
  QStyleOptionButton box;
  const QStyle* style = this->style() ? this->style() : QApplication::style();
  const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, this);
  box.rect = QRect(QPoint(0, 0), indicator.size());
  box.rect.moveCenter(rect.center());
  box.state = QStyle::State_Enabled | (checked_ ? QStyle::State_On : QStyle::State_Off);
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
}

}  // namespace bootlist
