/*
 * Shows a flat list of files and folders in a tree view that takes drops of local files from other
 * programs and can drag its rows out to them. Dropped host paths are turned into Windows paths,
 * kept only when they convert back to the same host entry, and added to the model. Dragged rows go
 * out as host-path URLs marked with a private format, so this list and any like it refuse a drag
 * that came from such a list. When a drag out ends, its rows leave the list if the target took
 * them or if their file is gone.
 */
#include "tunedesk/app/secure_delete/ui/CFileDropList.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>

#include "common/skin/check_list.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tunedesk/app/secure_delete/ui/secure_delete_ids.h"

namespace app {

using namespace secure_delete_ids;

CFileDropList::CFileDropList(QWidget* parent) : QTreeView(parent), model_(this) {
  setModel(&model_);
  setItemDelegate(new common::ListCellDelegate(this));  // grid lines
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row selection
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Drops come in through dropEvent, which adds rows, and drags go out through startDrag, which
  // may remove them.
  setAcceptDrops(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(false);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  FitColumns();
}

void CFileDropList::FitColumns() {
  // Content and header both count: resizeColumnToContents measures the header's text too.
  for (int column = 0; column < FileDropModel::kColumnCount; ++column) resizeColumnToContents(column);
}

// Returns how many paths the model took, leaving out any it refuses: a drop of three with one
// refused returns 2. The view then scrolls to the last row.
int CFileDropList::AddPaths(const std::vector<std::string>& windowsPaths, FileDropModel::SizeText sizeText) {
  int added = 0;
  for (const std::string& path : windowsPaths) added += model_.Add(path, sizeText) ? 1 : 0;
  FitColumns();
  if (model_.rowCount() > 0) scrollTo(model_.index(model_.rowCount() - 1, 0));
  return added;
}

bool CFileDropList::AcceptsDrag(const QMimeData& data) {
  return data.hasUrls() && !data.hasFormat(QString::fromLatin1(kPrivateDragFormat));
}

// Example: "/home/u/dir/" normalizes with an empty file name and becomes "/home/u/dir", while "/"
// is the root and stays as it is. A relative path gets no Windows path.
std::optional<std::string> CFileDropList::WindowsPathOf(const std::string& hostPath) {
  std::filesystem::path host = std::filesystem::path(hostPath).lexically_normal();
  if (!host.is_absolute()) return std::nullopt;
  if (!host.has_filename() && host != host.root_path()) host = host.parent_path();  // a folder as "x/"
  std::string windowsPath = platform::toWindowsPath(host);
  // The round trip must lead back to the same entry, or the Windows path means another file.
  const std::optional<std::filesystem::path> back = platform::toHostPath(windowsPath);
  // A path whose round trip leads to another entry is dropped rather than listed under a Windows
  // path that names something else.
  if (!back || back->lexically_normal() != host) return std::nullopt;
  return windowsPath;
}

std::vector<std::string> CFileDropList::DroppedPaths(const QMimeData& data) {
  std::vector<std::string> paths;
  // Non-local URLs and paths that WindowsPathOf rejects are skipped without a word.
  for (const QUrl& url : data.urls())
    if (url.isLocalFile())
      if (auto path = WindowsPathOf(url.toLocalFile().toStdString())) paths.push_back(std::move(*path));
  return paths;
}

void CFileDropList::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData() && AcceptsDrag(*event->mimeData())) {
    // Copy is the action reported to the source, never Move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void CFileDropList::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData() && AcceptsDrag(*event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void CFileDropList::dropEvent(QDropEvent* event) {
  if (!event->mimeData() || !AcceptsDrag(*event->mimeData())) {
    event->ignore();
    return;
  }
  const int added = AddPaths(DroppedPaths(*event->mimeData()), FileDropModel::SizeText::Short);
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // added is 0 when every path was refused.
  emit rowsDropped(added);
}

std::vector<uint64_t> CFileDropList::SelectedKeys() const {
  std::vector<uint64_t> keys;
  for (const QModelIndex& index : selectionModel()->selectedRows())
    if (size_t(index.row()) < model_.Rows().size()) keys.push_back(model_.Rows()[size_t(index.row())].key);
  return keys;
}

QMimeData* CFileDropList::SelectionMimeData() const {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const uint64_t key : SelectedKeys())
    if (const FileDropModel::Row* row = model_.RowWithKey(key))
      if (const auto host = platform::toHostPath(row->path))
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(host->string())));
  data->setUrls(urls);
  // The empty marker is what AcceptsDrag looks for to tell that the drag came from such a list.
  data->setData(QString::fromLatin1(kPrivateDragFormat), QByteArray());
  return data;
}

void CFileDropList::startDrag(Qt::DropActions) {
  const std::vector<uint64_t> keys = SelectedKeys();
  if (keys.empty()) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(SelectionMimeData());
  // exec blocks until the drop ends. Move is offered and Copy is the default.
  DragEnded(keys, drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction));
}

// Example: a target that moves the file itself but reports no action gives IgnoreAction; the file
// no longer exists, so its row goes.
void CFileDropList::DragEnded(const std::vector<uint64_t>& draggedKeys, Qt::DropAction result) {
  std::vector<uint64_t> gone;
  // Either reported action removes every dragged row, so the rows leave the list after a copy as
  // well as after a move.
  if (result == Qt::CopyAction || result == Qt::MoveAction) {
    gone = draggedKeys;
  } else {
    // Nothing reported (a move by a program that deletes the source itself reports nothing).
    for (const uint64_t key : draggedKeys)
      if (const FileDropModel::Row* row = model_.RowWithKey(key); row && !platform::fileExists(row->path))
        gone.push_back(key);
  }
  if (gone.empty()) return;
  model_.RemoveKeys(gone);
  FitColumns();
}

}  // namespace app
