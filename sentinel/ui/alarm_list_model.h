#pragma once
// The rows of the alarm dialog's list (control 1218): a check box, the virus name and the file, each
// row with an id that stays its own while rows before it come and go.
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "common/skin/check_list.h"
#include "sentinel/sentinel_ids.h"

namespace sentinel {

struct AlarmRow {
  quint64 id = 0;
  QString virusName;
  QString path;
  bool checked = true;
};

class AlarmListModel : public common::CheckListModel {
  Q_OBJECT

 public:
  enum Column { kVirusColumn = 1, kFileColumn = 2 };
  static constexpr std::array<common::ListColumn, 3> kColumns{{
      {0, 20, Qt::AlignCenter},
      {IDS_ALARM_VIRUS_HEADING, 80, Qt::AlignLeft | Qt::AlignVCenter},
      {IDS_ALARM_FILE_HEADING, 200, Qt::AlignLeft | Qt::AlignVCenter},
  }};

  explicit AlarmListModel(QObject* parent = nullptr) : CheckListModel(kColumns, parent) {}

  // Appends a ticked row; its id.
  quint64 Append(const QString& virusName, const QString& path);
  // The row of an id; -1 when it is gone.
  int RowOfId(quint64 id) const;
  void RemoveRow(int row);
  void Clear();
  void Untick(int row);

  const std::vector<AlarmRow>& Entries() const { return rows_; }

 protected:
  size_t RowCount() const override { return rows_.size(); }
  bool IsChecked(size_t row) const override { return rows_[row].checked; }
  void SetChecked(size_t row, bool checked) override { rows_[row].checked = checked; }
  QString CellText(size_t row, int column) const override;

 private:
  std::vector<AlarmRow> rows_;
  quint64 nextId_ = 1;
};

}  // namespace sentinel
