#pragma once
// The rows of the secure-deletion list: the path, the shell's type name, the size and the result of
// the last run. Each row keeps a key of its own, so a run's results find their rows while rows
// come and go.
#include <QAbstractTableModel>
#include <QFileIconProvider>
#include <cstdint>
#include <string>
#include <vector>

#include "tunedesk/app/secure_delete/secure_delete.h"

namespace app {

class FileDropModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kPathColumn, kTypeColumn, kSizeColumn, kResultColumn, kColumnCount };
  // How a row's size is written: the shell's short form ("1.30 KB"), or the number of bytes.
  enum class SizeText { Short, Bytes };

  struct Row {
    uint64_t key = 0;
    std::string path;  // Windows path, exactly as added
    QString typeName;
    QString size;
    QString result;
    bool folder = false;
  };

  explicit FileDropModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Whether a row holds exactly this path text.
  bool Contains(const std::string& path) const;
  // Adds a row for the path (its type name and size read from the machine) unless one holds it
  // already; true when added.
  bool Add(const std::string& path, SizeText sizeText);
  void RemoveKeys(const std::vector<uint64_t>& keys);
  void Clear();
  void SetResult(uint64_t key, const QString& result);

  const std::vector<Row>& Rows() const { return rows_; }
  const Row* RowWithKey(uint64_t key) const;
  // The rows as a run takes them.
  std::vector<secure_delete::WipeItem> Items() const;

 private:
  std::vector<Row> rows_;
  uint64_t nextKey_ = 1;
  QFileIconProvider icons_;
};

}  // namespace app
