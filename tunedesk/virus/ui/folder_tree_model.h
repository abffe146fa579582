#pragma once
// The virus page's folder tree: one top item for the computer, the prefix's local drives below it
// and their folders below those, each with a check box. A folder's sub-folders are listed when it is
// first expanded. A link whose target leaves its drive is shown (the user sees it exists) but never
// expanded, as the scan never enters it either.
#include <QAbstractItemModel>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace virus {

// Texts of the tree's top item and drive items.
constexpr int IDS_VIRUS_TREE_COMPUTER = 5298;
constexpr int IDS_VIRUS_TREE_LOCAL_DISK = 5299;
constexpr int IDS_VIRUS_TREE_REMOVABLE_DISK = 5300;

class CFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit CFolderTreeModel(QObject* parent = nullptr);
  ~CFolderTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // The full path of an item: "C:" for a drive, "C:\windows" for a folder; empty for the top item.
  std::string PathOf(const QModelIndex& index) const;
  // The item of a drive or folder path (either separator, any case), listing its parents on the
  // way; invalid when there is none.
  QModelIndex IndexOf(std::string_view path);
  bool IsForeignLink(const QModelIndex& index) const;

  // The scan targets: the checked items below the top-level items, depth-first in tree order (the
  // top-level items themselves never count); with everyItem every listed item counts.
  std::vector<std::string> ChosenTargets(bool everyItem) const;

 private:
  struct Node;
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOfNode(const Node* node) const;
  void ListChildren(Node& node);
  static void CollectTargets(const Node& node, bool everyItem, std::vector<std::string>& targets);

  std::vector<std::unique_ptr<Node>> topItems_;
};

}  // namespace virus
