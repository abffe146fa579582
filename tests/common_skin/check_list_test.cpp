// The shared check-box list: a model over rows of the test's own, shown in a view set up as every
// window sets up its list; check boxes change by a click, by the space key and by select-all.
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "common/skin/check_list.h"
#include "tests/common_skin/skin_fixture.h"

namespace {

struct Row {
  std::string name;
  std::string folder;
  bool checked = true;
};

class RowModel : public common::CheckListModel {
 public:
  static constexpr common::ListColumn kColumns[] = {
      {0, 20, Qt::AlignCenter},
      {5004, 90, Qt::AlignLeft | Qt::AlignVCenter},
      {5005, 150, Qt::AlignLeft | Qt::AlignVCenter},
  };
  explicit RowModel(std::vector<Row> rows) : CheckListModel(kColumns, nullptr), rows_(std::move(rows)) {}
  const std::vector<Row>& Rows() const { return rows_; }
  void Rename(size_t row, std::string name) {
    rows_[row].name = std::move(name);
    RowsChanged(row, row);
  }

 protected:
  size_t RowCount() const override { return rows_.size(); }
  bool IsChecked(size_t row) const override { return rows_[row].checked; }
  void SetChecked(size_t row, bool checked) override { rows_[row].checked = checked; }
  QString CellText(size_t row, int column) const override {
    return QString::fromStdString(column == 1 ? rows_[row].name : rows_[row].folder);
  }

 private:
  std::vector<Row> rows_;
};

class CheckListTest : public SkinTest {
 protected:
  RowModel model{{{"a.exe", "C:\\x", true}, {"\"따옴표\".exe", "C:\\y:z", false}, {"line\nbreak.txt", "C:\\", true}}};
  std::unique_ptr<QTreeView> list;

  void SetUp() override {
    SkinTest::SetUp();
    list = std::make_unique<QTreeView>();
    common::SetUpListView(*list, model, RowModel::kColumns);
    list->resize(300, 200);
    list->show();
  }
  QModelIndex Check(int row) { return model.index(row, RowModel::kCheckColumn); }
  Qt::CheckState StateOf(int row) { return Check(row).data(Qt::CheckStateRole).value<Qt::CheckState>(); }
};

TEST_F(CheckListTest, ShowsTheRowsWithTheirHeadersWidthsAndCheckBoxes) {
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral(" "));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), common::ResourceQText(5004));
  EXPECT_EQ(list->header()->sectionSize(2), 150);
  EXPECT_EQ(list->header()->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_EQ(model.index(1, 1).data().toString(), QString::fromUtf8("\"따옴표\".exe"));
  EXPECT_EQ(model.index(2, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("line\nbreak.txt"));
  EXPECT_FALSE(model.index(0, 0).data(Qt::DisplayRole).isValid());
  EXPECT_FALSE(model.index(0, 1).data(Qt::CheckStateRole).isValid());
  EXPECT_TRUE(model.flags(Check(0)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable);
  EXPECT_EQ(model.CheckedRows(), (std::vector<size_t>{0, 2}));
  // Out of range asks answer nothing rather than reading past the rows.
  EXPECT_FALSE(model.data(model.index(7, 0), Qt::CheckStateRole).isValid());
  EXPECT_FALSE(model.setData(model.index(1, 1), Qt::Checked, Qt::CheckStateRole));
}

TEST_F(CheckListTest, AClickOrTheSpaceKeyTogglesOnlyTheCheckBoxCell) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(Check(1)).center());
  EXPECT_EQ(StateOf(1), Qt::Checked);
  EXPECT_TRUE(model.Rows()[1].checked);
  // A click on a text cell selects the row and leaves its check box alone.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model.index(0, 1)).center());
  EXPECT_EQ(StateOf(0), Qt::Checked);
  EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
  list->setCurrentIndex(Check(2));
  QTest::keyClick(list->viewport(), Qt::Key_Space);
  EXPECT_EQ(StateOf(2), Qt::Unchecked);
  EXPECT_EQ(model.CheckedRows(), (std::vector<size_t>{0, 1}));
}

TEST_F(CheckListTest, SelectAllAndNoneReachEveryRowAndTellTheView) {
  std::vector<QModelIndex> changed;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
    changed = {top, bottom};
  });
  model.SetAllChecked(false);
  EXPECT_TRUE(model.CheckedRows().empty());
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].row(), 0);
  EXPECT_EQ(changed[1].row(), 2);
  model.SetAllChecked(true);
  EXPECT_EQ(model.CheckedRows(), (std::vector<size_t>{0, 1, 2}));
  // A row changed by its owner keeps the user's check box.
  model.Rename(1, "renamed.exe");
  EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("renamed.exe"));
  EXPECT_EQ(StateOf(1), Qt::Checked);
}

TEST(CheckListEmpty, SelectAllOnAnEmptyListChangesNothing) {
  testsupport::QtTestApplication();
  RowModel empty({});
  bool told = false;
  QObject::connect(&empty, &QAbstractItemModel::dataChanged, [&] { told = true; });
  empty.SetAllChecked(true);
  EXPECT_FALSE(told);
  EXPECT_TRUE(empty.CheckedRows().empty());
}

}  // namespace

// Columns share the list's width: while there is room every text shows whole and the rest of the
// room goes by the given widths; when room is short the columns that need little keep it.
TEST(ColumnSharing, WidthsFromWhatTheColumnsNeedAndTheRoom) {
  struct Case {
    const char* what;
    std::vector<int> wanted, given;
    int room;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {"room for all: the rest by the given widths", {50, 60}, {100, 300}, 410, {50 + 75, 60 + 225}},
      {"exactly enough", {50, 60}, {100, 300}, 110, {50, 60}},
      {"short: the small column keeps what it needs", {40, 400}, {90, 150}, 300, {40, 260}},
      {"short for both: by what they want", {300, 600}, {90, 150}, 300, {100, 200}},
      {"three, one small", {30, 500, 250}, {10, 10, 10}, 330, {30, 200, 100}},
      {"no room", {30, 40}, {1, 1}, 0, {0, 0}},
      {"a list narrower than nothing", {30, 40}, {1, 1}, -20, {0, 0}},
  };
  for (const Case& test : cases)
    EXPECT_EQ(common::ShareColumnWidths(test.wanted, test.given, test.room), test.widths) << test.what;
}

TEST_F(CheckListTest, TextsShowWholeWhileTheListHasRoomAndAColumnSizedByHandStays) {
  const QString longName = QString::fromUtf8("Demo.Virus.Signature.Gamma 바이러스 이름이 아주 깁니다.exe");
  model.Rename(0, longName.toStdString());
  list->resize(900, 200);
  const QFontMetrics text(list->font());
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->header()->sectionSize(1) >= text.horizontalAdvance(longName); }))
      << list->header()->sectionSize(1);
  const int used = list->header()->sectionSize(0) + list->header()->sectionSize(1) + list->header()->sectionSize(2);
  EXPECT_LE(used, list->viewport()->width());
  EXPECT_GE(used, list->viewport()->width() - 2) << "the room left goes to the columns";

  // The user's own width is kept, also when the list changes afterwards.
  list->header()->resizeSection(2, 61);
  model.Rename(1, "x");
  list->resize(700, 200);
  QTest::qWait(200);
  EXPECT_EQ(list->header()->sectionSize(2), 61);
}
