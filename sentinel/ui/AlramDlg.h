#pragma once
// The alarm dialog (template 140): the detections of real-time protection, each row ticked, shown in
// the bottom right corner of the screen above the panel. Treat (IDOK) quarantines the ticked rows on
// a worker of its own; close (IDCANCEL) hides the dialog and forgets the rows. Treat and close are
// serialised by the dialog's lock: a close asked for while a treatment runs happens when it ends.
//
// The dialog stays hidden until a detection arrives: every other attempt to show it is refused.
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "common/jobs/job.h"
#include "common/skin/CSkinnedDialog.h"
#include "sentinel/filter_service.h"
#include "sentinel/ui/alarm_list_model.h"

class QTreeView;

namespace sentinel {

// Shown, with the database's own words on a second line, when the virus history could not be opened
// or written (damaged, or in use by another program of the suite too long).
inline constexpr char kTreatmentFailedText[] =
    "The virus history could not be written: the files still listed were not treated and are still where they were.";

class AlramDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  // Quarantines one file into the open virus history database, writing its rows back through
  // writeBack before the file is deleted (FilterService::Quarantine).
  using Quarantiner =
      std::function<QuarantineOutcome(const std::string& path, const std::string& virusName, CppSQLite3DB& history,
                                      std::stop_token stop, const virus::HistoryWriteBack& writeBack)>;

  // installDir: InstallDir with or without its trailing backslash; caption: the agent's caption text.
  AlramDlg(std::string installDir, std::string caption, Quarantiner quarantine, QWidget* parent = nullptr);
  // Asks a running treatment to stop and waits for it (it never waits for this window).
  ~AlramDlg() override;

  // A detection: a ticked row at the bottom; the dialog shows itself in the corner.
  void AddDetection(const QString& virusName, const QString& path);
  // IDOK.
  void Treat();
  // IDCANCEL.
  void CloseAlarm();
  // Asks a running treatment to stop between two files and waits for it.
  void StopTreatment() { treatment_.StopAndJoin(); }

  bool Shown() const { return shown_; }
  bool Treating() const { return treating_; }
  AlarmListModel& Rows() { return rows_; }
  QTreeView* List() const { return list_; }

  // Where the dialog goes: the right edge of the screen and the top of the panel at its bottom.
  static QPoint CornerPosition(const QRect& screen, const QRect& available, const QSize& size);

  void setVisible(bool visible) override;

 signals:
  // The treatment ended (after its box was shown, and after a close that waited for it).
  void treatmentFinished();

 protected:
  void accept() override { Treat(); }
  void reject() override { CloseAlarm(); }

 private:
  struct Treatable {
    quint64 id;
    std::string path;
    std::string virusName;
  };
  std::vector<Treatable> TickedRows() const;
  void StartRound(std::vector<Treatable> rows);
  void RowTreated(quint64 id, bool quarantined);
  void SelectRow(quint64 id);
  void RoundFinished(const std::optional<std::string>& databaseError);
  void CloseNow();

  std::string historyPath_;
  std::string caption_;
  Quarantiner quarantine_;
  AlarmListModel rows_;
  QTreeView* list_ = nullptr;
  bool shown_ = false;
  bool treating_ = false;
  bool closeAsked_ = false;
  std::mutex lock_;  // held by the treatment worker while it treats
  common::JobWorker treatment_;
};

}  // namespace sentinel
