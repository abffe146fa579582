/*
 * Holds the secure-deletion list as a flat four-column table. Add reads each path's folder state,
 * shell type name and size once, appends a row under a fresh key and reports the insertion to
 * attached views. Runs find rows by key: Items hands out key and path in row order, and SetResult
 * writes into the result column alone. RemoveKeys and Clear take rows off, and keys only count up,
 * so no key is handed out twice while the model lives.
 */
#include "tunedesk/app/secure_delete/ui/file_drop_model.h"

#include <algorithm>

#include "common/resources/resource_module.h"
#include "platform/files.h"
#include "platform/shell_file_info.h"
#include "tunedesk/app/secure_delete/ui/secure_delete_ids.h"

namespace app {

using namespace secure_delete_ids;

FileDropModel::FileDropModel(QObject* parent) : QAbstractTableModel(parent) {}

// A valid parent means a row asking for children, and rows have none, so the table stays flat.
int FileDropModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int FileDropModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant FileDropModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
  const Row& row = rows_[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kPathColumn: return QString::fromStdString(row.path);
        case kTypeColumn: return row.typeName;
        case kSizeColumn: return row.size;
        case kResultColumn: return row.result;
        default: return {};
      }
    case Qt::ToolTipRole:  // the info tip: the whole path, however narrow the column
      return QString::fromStdString(row.path);
    case Qt::DecorationRole:
      if (index.column() != kPathColumn) return {};
      // Only the path cell carries an icon: the provider's generic folder or file icon, chosen by
      // the folder flag read at Add.
      return icons_.icon(row.folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(index.column() == kSizeColumn ? Qt::AlignRight | Qt::AlignVCenter
                                                               : Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
  }
}

QVariant FileDropModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Indexed by section, so this order must follow the Column enum: path, type, size, result.
  static constexpr int kHeaders[kColumnCount] = {IDS_COLUMN_PATH, IDS_COLUMN_TYPE, IDS_COLUMN_SIZE, IDS_COLUMN_RESULT};
  return section >= 0 && section < kColumnCount ? common::ResourceQText(kHeaders[section]) : QVariant();
}

Qt::ItemFlags FileDropModel::flags(const QModelIndex& index) const {
  // The invalid index stands for the space outside the rows, and only it takes drops; rows can be
  // selected and dragged out but not edited.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

bool FileDropModel::Contains(const std::string& path) const {
  // The comparison is of exact, case-sensitive text, so "C:\A" and "c:\a" make two rows.
  return std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) { return row.path == path; });
}

bool FileDropModel::Add(const std::string& path, SizeText sizeText) {
  if (path.empty() || Contains(path)) return false;
  Row row;
  // Keys start at 1 and only count up, even across Clear, so a key from an earlier run never
  // matches a newer row.
  row.key = nextKey_++;
  row.path = path;
  row.folder = platform::directoryExists(path);
  row.typeName = QString::fromStdString(platform::shellTypeName(path));
  if (!row.folder) {
    // A size that cannot be read is taken as 0 bytes, and a folder keeps an empty size cell; in
    // Bytes form, 1331 bytes shows as "1331".
    const uint64_t bytes = platform::getFileSize(path).value_or(0);
    row.size = sizeText == SizeText::Short ? QString::fromStdString(platform::formatByteSize(bytes))
                                           : QString::number(qulonglong(bytes));
  }
  const int at = int(rows_.size());
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
  return true;
}

void FileDropModel::RemoveKeys(const std::vector<uint64_t>& keys) {
  // From the last row up, so the rows still to go keep their numbers.
  for (int at = int(rows_.size()) - 1; at >= 0; --at) {
    // A key with no row, or one given twice, changes nothing.
    if (std::find(keys.begin(), keys.end(), rows_[size_t(at)].key) == keys.end()) continue;
    beginRemoveRows({}, at, at);
    rows_.erase(rows_.begin() + at);
    endRemoveRows();
  }
}

void FileDropModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void FileDropModel::SetResult(uint64_t key, const QString& result) {
  for (size_t at = 0; at < rows_.size(); ++at) {
    if (rows_[at].key != key) continue;
    rows_[at].result = result;
    // Only the result cell is announced, so views redraw just that cell; an unknown key leaves
    // everything as it was.
    const QModelIndex cell = index(int(at), kResultColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
    return;
  }
}

// The pointer holds only until rows_ next changes.
const FileDropModel::Row* FileDropModel::RowWithKey(uint64_t key) const {
  for (const Row& row : rows_)
    if (row.key == key) return &row;
  return nullptr;
}

std::vector<secure_delete::WipeItem> FileDropModel::Items() const {
  std::vector<secure_delete::WipeItem> items;
  items.reserve(rows_.size());
  for (const Row& row : rows_) items.push_back({row.key, row.path});
  return items;
}

}  // namespace app
