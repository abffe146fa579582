/*
 * Builds a check-box tree of the machine's fixed and removable drives and their folders under a
 * single computer item, and serves it to Qt views. Each Node owns its children through unique_ptr
 * and keeps a raw parent pointer; every model index carries its Node as the internal pointer, and
 * nodes are only ever added. Sub-folders are read by ListChildren, either when a view calls
 * fetchMore on an unlisted item or when IndexOf walks a path. Check states live in the nodes, and
 * ChosenTargets gathers them depth-first.
 */
#include "tunedesk/virus/ui/folder_tree_model.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <algorithm>

#include "common/resources/resource_module.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/windows_path.h"
#include "tunedesk/virus/scan_rules.h"

namespace virus {

// Computer is the one top item and Drive its children. ForeignLink is any folder entry carrying
// the reparse-point attribute: it is created already listed, so it is never expanded.
enum class NodeKind { Computer, Drive, Folder, ForeignLink };

struct CFolderTreeModel::Node {
  NodeKind kind = NodeKind::Folder;
  QString label;
  std::string path;  // empty for the computer
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  bool listed = false;  // children read (always true for items that are never expanded)
  bool checked = false;

  // Linear search of the siblings; a node without a parent is looked up in topItems. IndexOfNode
  // relies on this, so parent() costs one pass over the parent's siblings.
  int Row(const std::vector<std::unique_ptr<Node>>& topItems) const {
    const auto& siblings = parent ? parent->children : topItems;
    for (size_t row = 0; row < siblings.size(); ++row)
      if (siblings[row].get() == this) return int(row);
    return -1;
  }
};

namespace {

// Only drives the scan's drive mode would walk belong to the machine's own tree: the host root and
// network folders (drive types remote, unknown) stay out.
std::optional<int> DriveLabelText(const platform::Drive& drive) {
  // The drive is asked for as letter plus colon, e.g. 'D' gives "D:".
  switch (platform::getDriveType(std::string{drive.letter, ':'})) {
    case platform::DRIVE_FIXED: return IDS_VIRUS_TREE_LOCAL_DISK;
    case platform::DRIVE_REMOVABLE: return IDS_VIRUS_TREE_REMOVABLE_DISK;
    default: return std::nullopt;
  }
}

// Any kind not matched by a case falls through to the plain folder icon.
QIcon IconOf(NodeKind kind) {
  QStyle* style = QApplication::style();
  switch (kind) {
    case NodeKind::Computer: return style->standardIcon(QStyle::SP_ComputerIcon);
    case NodeKind::Drive: return style->standardIcon(QStyle::SP_DriveHDIcon);
    case NodeKind::ForeignLink: return style->standardIcon(QStyle::SP_DirLinkIcon);
    case NodeKind::Folder: break;
  }
  return style->standardIcon(QStyle::SP_DirIcon);
}

// Splits "C:\a/b\" into "C:", "a", "b".
std::vector<std::string> PathComponents(std::string_view path) {
  std::vector<std::string> components;
  std::string current;
  for (const char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) components.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) components.push_back(std::move(current));
  return components;
}

}  // namespace

// Only the computer and its drives are built here. Drives stay unlisted, so their folders are read
// on first expansion. A fixed C: is labelled with text 5299 followed by " (C:)".
CFolderTreeModel::CFolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {
  auto computer = std::make_unique<Node>();
  computer->kind = NodeKind::Computer;
  computer->label = common::ResourceQText(IDS_VIRUS_TREE_COMPUTER);
  computer->listed = true;
  for (const platform::Drive& drive : platform::listDrives()) {
    const std::optional<int> labelText = DriveLabelText(drive);
    if (!labelText) continue;
    auto item = std::make_unique<Node>();
    item->kind = NodeKind::Drive;
    item->path = std::string{drive.letter, ':'};
    item->label = QStringLiteral("%1 (%2)").arg(common::ResourceQText(*labelText), QString::fromStdString(item->path));
    item->parent = computer.get();
    computer->children.push_back(std::move(item));
  }
  topItems_.push_back(std::move(computer));
}

CFolderTreeModel::~CFolderTreeModel() = default;

// An invalid index stands for the invisible root; callers read nullptr as "use topItems_".
CFolderTreeModel::Node* CFolderTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex CFolderTreeModel::IndexOfNode(const Node* node) const {
  if (!node) return {};
  return createIndex(node->Row(topItems_), 0, const_cast<Node*>(node));
}

// Only column 0 exists. Negative or out-of-range rows give an invalid index.
QModelIndex CFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const Node* parentNode = NodeOf(parent);
  const auto& siblings = parentNode ? parentNode->children : topItems_;
  if (size_t(row) >= siblings.size()) return {};
  return createIndex(row, 0, siblings[size_t(row)].get());
}

QModelIndex CFolderTreeModel::parent(const QModelIndex& child) const {
  const Node* node = NodeOf(child);
  // Top items have no parent node, so they get the invalid (root) index.
  return node ? IndexOfNode(node->parent) : QModelIndex();
}

int CFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  const Node* node = NodeOf(parent);
  return int(node ? node->children.size() : topItems_.size());
}

int CFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant CFolderTreeModel::data(const QModelIndex& index, int role) const {
  const Node* node = NodeOf(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole: return node->label;
    case Qt::ToolTipRole: return node->path.empty() ? QVariant() : QString::fromStdString(node->path);
    case Qt::DecorationRole: return IconOf(node->kind);
    case Qt::CheckStateRole:
      // No check state means the view draws no box, matching flags().
      if (node->kind == NodeKind::Computer) return {};
      return node->checked ? Qt::Checked : Qt::Unchecked;
    default: return {};
  }
}

// Any value other than Checked, including partly checked, clears the mark. Checking does not
// spread to parents or children.
bool CFolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  Node* node = NodeOf(index);
  if (!node || node->kind == NodeKind::Computer || role != Qt::CheckStateRole) return false;
  node->checked = value.value<Qt::CheckState>() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags CFolderTreeModel::flags(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  if (!node) return Qt::NoItemFlags;
  // The computer is never a target: it has no check box.
  if (node->kind == NodeKind::Computer) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

bool CFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  if (!node) return !topItems_.empty();
  // Until listed, a folder offers to open; listing it shows whether it holds anything.
  return node->listed ? !node->children.empty() : node->kind != NodeKind::ForeignLink;
}

// The root never fetches: the top list is complete from the constructor.
bool CFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  return node && !node->listed;
}

void CFolderTreeModel::fetchMore(const QModelIndex& parent) {
  Node* node = NodeOf(parent);
  if (!node || node->listed) return;
  ListChildren(*node);
}

void CFolderTreeModel::ListChildren(Node& node) {
  // Marked before reading, so an empty or unreadable folder is never read again, even if folders
  // appear in it later.
  node.listed = true;
  std::vector<platform::FindData> folders;
  for (platform::FindData& entry : platform::findFiles(node.path + "\\*.*"))
    if (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) folders.push_back(std::move(entry));
  std::sort(folders.begin(), folders.end(), [](const platform::FindData& a, const platform::FindData& b) {
    return platform::compareIgnoringCase(a.name, b.name) < 0;
  });
  // Rows are inserted from 0 because a node is listed only once and so has no children yet; three
  // sub-folders become rows 0 to 2.
  const QModelIndex parentIndex = IndexOfNode(&node);
  if (folders.empty()) {
    // The expand mark goes away.
    emit dataChanged(parentIndex, parentIndex);
    return;
  }
  beginInsertRows(parentIndex, 0, int(folders.size()) - 1);
  for (const platform::FindData& entry : folders) {
    auto child = std::make_unique<Node>();
    child->kind =
        (entry.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) ? NodeKind::ForeignLink : NodeKind::Folder;
    child->listed = child->kind == NodeKind::ForeignLink;
    child->label = QString::fromStdString(entry.name);
    // "C:" + "\" + "windows" gives "C:\windows".
    child->path = node.path + "\\" + entry.name;
    child->parent = &node;
    node.children.push_back(std::move(child));
  }
  endInsertRows();
}

std::string CFolderTreeModel::PathOf(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  return node ? node->path : std::string();
}

bool CFolderTreeModel::IsForeignLink(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  return node && node->kind == NodeKind::ForeignLink;
}

// The first component is matched against drive paths and later ones against folder labels,
// case-insensitively, listing each node on the way. Each listing emits row insertions.
// "c:/Windows\" finds C: and then its "windows" folder. A ForeignLink has no children, so any path
// through it is invalid. With several matches, the last one wins.
QModelIndex CFolderTreeModel::IndexOf(std::string_view path) {
  const std::vector<std::string> components = PathComponents(path);
  if (components.empty() || topItems_.empty()) return {};
  Node* node = topItems_.front().get();
  for (const std::string& component : components) {
    if (!node->listed) ListChildren(*node);
    Node* next = nullptr;
    for (const auto& child : node->children) {
      const std::string& name = child->kind == NodeKind::Drive ? child->path : child->label.toStdString();
      if (platform::equalsIgnoringCase(name, component)) next = child.get();
    }
    if (!next) return {};
    node = next;
  }
  return IndexOfNode(node);
}

// Starts below the top items, so the computer is never a target. With everyItem, every node
// created so far counts: the drives and each folder already read.
std::vector<std::string> CFolderTreeModel::ChosenTargets(bool everyItem) const {
  std::vector<std::string> targets;
  for (const auto& top : topItems_)
    for (const auto& child : top->children) CollectTargets(*child, everyItem, targets);
  return targets;
}

void CFolderTreeModel::CollectTargets(const Node& node, bool everyItem, std::vector<std::string>& targets) {
  // A node's path comes before its children's, with no merging: a checked C: and a checked C:\a
  // give "C:" then "C:\a".
  if (node.checked || everyItem) targets.push_back(node.path);
  for (const auto& child : node.children) CollectTargets(*child, everyItem, targets);
}

}  // namespace virus
