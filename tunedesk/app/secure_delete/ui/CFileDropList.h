#pragma once
// The list of the secure-deletion page (control 1201): the rows of FileDropModel in a view that
// takes files and folders dropped from the desktop (a list of file URLs) and gives its selected
// rows to other programs by dragging them out, as a file list with the page's private format
// beside it. A drag that carries that format is the list's own and is never taken back in.
#include <QTreeView>
#include <optional>
#include <string>
#include <vector>

#include "tunedesk/app/secure_delete/ui/file_drop_model.h"

class QMimeData;

namespace app {

class CFileDropList : public QTreeView {
  Q_OBJECT

 public:
  explicit CFileDropList(QWidget* parent = nullptr);

  FileDropModel& Rows() { return model_; }
  const FileDropModel& Rows() const { return model_; }

  // Adds each path the list does not hold yet; then shows the last row. The number added.
  int AddPaths(const std::vector<std::string>& windowsPaths, FileDropModel::SizeText sizeText);

  // The Windows path of a host file, when one names exactly that file: a host name holding a
  // backslash, or characters Windows refuses, has none (its Windows path would name another file).
  static std::optional<std::string> WindowsPathOf(const std::string& hostPath);
  // Whether a drag carrying this data may drop here: a file list that is not the list's own.
  static bool AcceptsDrag(const QMimeData& data);
  // The Windows paths of the local files of a drop, each as the prefix names it; a host file no
  // Windows path names is left out.
  static std::vector<std::string> DroppedPaths(const QMimeData& data);
  // What a drag of the selected rows carries: their files as URLs, and the private format.
  QMimeData* SelectionMimeData() const;
  // After a drag out: a copy or a move takes the dragged rows off the list; a drag that reported
  // nothing takes off those whose files are no longer there.
  void DragEnded(const std::vector<uint64_t>& draggedKeys, Qt::DropAction result);

  // Fits every column to its content and header.
  void FitColumns();

 signals:
  void rowsDropped(int added);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  std::vector<uint64_t> SelectedKeys() const;

  FileDropModel model_;
};

}  // namespace app
