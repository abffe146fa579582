#pragma once
// The startup manager's list (control 1000): one row per startup entry, in the order the engine found
// them, with its check box, its number, the program, where it starts from, the advice, the maker and
// the description. A ticked row is written in red, an unticked one in black, both on white.
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <array>
#include <vector>

#include "common/skin/check_list.h"
#include "tunedesk/optimization/optimization.h"

namespace bootlist {

// Shares of (the list's width - 2) in 64ths, by column; together 114/64, so the list scrolls sideways.
inline constexpr std::array<int, 7> kColumnShares = {4, 7, 39, 8, 6, 20, 30};
inline constexpr int kShareBase = 64;

// The columns of a list of the given width.
std::array<common::ListColumn, 7> StartupColumns(int listWidth);

class StartupListModel : public common::CheckListModel {
  Q_OBJECT

 public:
  enum Column { kNumberColumn = 1, kProgramColumn, kPlaceColumn, kAdviceColumn, kCompanyColumn, kDescriptionColumn };

  StartupListModel(int listWidth, QObject* parent = nullptr);

  // Replaces every row: each starts ticked as the engine proposed it.
  void SetRows(std::vector<optimization::StartupListRow> rows);
  // The rows with the ticks as they are now.
  const std::vector<optimization::StartupListRow>& Rows() const { return rows_; }
  std::span<const common::ListColumn> Columns() const { return columns_; }
  // True when there are rows and every one is ticked (the header's check box).
  bool AllTicked() const;
  // The row's text colour: red while ticked, else black.
  static QColor TextColor(bool ticked);

 signals:
  void ticksChanged();

 protected:
  size_t RowCount() const override { return rows_.size(); }
  bool IsChecked(size_t row) const override { return rows_[row].ticked; }
  void SetChecked(size_t row, bool checked) override;
  QString CellText(size_t row, int column) const override;

 private:
  // The base keeps a view of these from its construction on; they are filled right after it.
  common::ListColumn columns_[7];
  std::vector<optimization::StartupListRow> rows_;
  std::vector<bool> tickedAtFilling_;  // the advice column shows the engine's proposal
};

// The list as shown: the model's rows with each row's text colour and a white background.
class ColouredRowsModel : public QIdentityProxyModel {
  Q_OBJECT

 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// The list's header: a check box in the first column's header. A click on that header toggles it; a
// click on any header then ticks every row when the box is checked and unticks every row when not.
class CheckBoxHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit CheckBoxHeader(QWidget* parent = nullptr);
  bool IsChecked() const { return checked_; }
  void SetChecked(bool checked);

 signals:
  // The header was clicked; checked is the box's state after the click.
  void headerClicked(bool checked);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  bool checked_ = false;
};

}  // namespace bootlist
