#pragma once
// The spyware window (dialog template 125): a detection run (or the results of a scheduled run)
// shown grouped by program in a check-box tree, then the removal of the checked traces with their
// backups. The engine works on the session's worker and reports through queued sinks; the window
// thread never waits for it. Closing while it works asks the work to stop and closes once it has.
//
//   message 5024 (posted at the end of initialisation)  Start: the backups made ready, scan or import
//   13700 a program's result      ProgramReported: labels, the found program's rows, the progress
//   13701 the run's end           DetectionEnded: the summary box unless stopped; remove button shown
//   13704 a database error        DatabaseError: the run is stopped, text 5030
//   command 1027                  stop
//   command 1137                  remove: confirmation 5088, then the removal on the worker
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/spyware/spyware.h"
#include "tunedesk/spyware/ui/spyware_sessions.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace spyware {

class QueuedDetectionSink;
class QueuedRemovalSink;

class CSpywareRepairDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 125;
  static constexpr int kTreeColumnWidth = 600;
  // Tree items carry their place in the hit tree: the group's index, and the row's (-1 on a group).
  static constexpr int kGroupRole = Qt::UserRole;
  static constexpr int kRowRole = Qt::UserRole + 1;

  // On the installation at installDir.
  CSpywareRepairDlg(RepairMode mode, std::string installDir, QWidget* parent = nullptr);
  // On a session of the caller's (a test's scripted one).
  CSpywareRepairDlg(RepairMode mode, std::unique_ptr<RepairSession> session, QWidget* parent = nullptr);
  ~CSpywareRepairDlg() override;

  RepairMode Mode() const { return mode_; }
  bool Busy() const { return job_ != Job::None; }
  // The traces found so far, with their marks (removed rows are no longer pending).
  const HitTree& Hits() const { return hits_; }
  QTreeWidget* Tree() const;

  // Cancel (button 2, Escape): closes an idle window, else stops the work and closes after it.
  void reject() override;

 signals:
  void detectionFinished();
  void removalFinished();

 protected:
  void customEvent(QEvent* event) override;
  void CloseCommand() override;

 private:
  class DetectionReports;
  class RemovalReports;
  enum class Job { None, Detection, Removal };

  void Start();
  void ProgramReported(const ProgramResult& result);
  void ShowProgress(const common::JobCounters& counters);
  void DetectionEnded(const DetectionSummary& summary);
  void DatabaseError();
  void StopCommand();
  void RemoveCommand();
  void RemovalWorking(const std::string& program, const std::string& type);
  void RemovalRowChanged(const RemovalRow& row);
  void RemovalEnded(const RemovalSummary& summary);
  void JobEnded();

  void ShowLabel(int controlId, const QString& text);
  void ClearLabelsAndProgress();
  void AddRows(size_t group, size_t firstRow);
  void GroupCheckChanged(QTreeWidgetItem* item);
  HitTree CheckedTree() const;
  void ShowCountBox(int beforeId, size_t count, int afterId, unsigned style);

  RepairMode mode_;
  HitTree hits_;
  std::vector<QTreeWidgetItem*> groupItems_;  // by group index
  Job job_ = Job::None;
  bool errorShown_ = false;     // text 5030 once per run
  bool closeWhenDone_ = false;  // a close asked for while the work went on
  // Declared before the session: the session stops its job and waits for it before they go.
  std::unique_ptr<DetectionReports> detectionReports_;
  std::unique_ptr<QueuedDetectionSink> queuedDetection_;
  std::unique_ptr<RemovalReports> removalReports_;
  std::unique_ptr<QueuedRemovalSink> queuedRemoval_;
  std::unique_ptr<RepairSession> session_;
};

}  // namespace spyware
