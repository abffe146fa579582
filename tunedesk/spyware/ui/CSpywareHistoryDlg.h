#pragma once
// The spyware backup history (dialog template 137): per removal run and program, the folders, files
// and registry items the removal saved, in a check-box tree, newest run first; the checked groups
// are restored on the session's worker and leave the tree with what came back.
//
//   message 6024 (posted at the end of initialisation)   load the tree
//   command 1193   select-all toggle (faces 2261 / 2262)
//   command 1006   restore the checked groups (an item's own check box does not count)
//   commands 1007, 2 and 1005   close (after the restore, when one is going on)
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

class CSpywareHistoryDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 137;
  static constexpr int kTreeColumnWidth = 600;

  explicit CSpywareHistoryDlg(std::string installDir, QWidget* parent = nullptr);
  CSpywareHistoryDlg(std::unique_ptr<HistorySession> session, QWidget* parent = nullptr);
  ~CSpywareHistoryDlg() override;

  bool Busy() const { return busy_; }
  // The groups shown, as the tree shows them.
  const std::vector<HistoryGroup>& Groups() const { return groups_; }
  QTreeWidget* Tree() const;

  void reject() override;

 signals:
  void loadFinished();
  void restoreFinished();

 protected:
  void customEvent(QEvent* event) override;
  void CloseCommand() override;

 private:
  class LoadReports;
  class RestoreReports;

  void Load();
  void Loaded(const std::vector<HistoryGroup>& groups);
  void ToggleAll();
  void Restore();
  void Restored(const RestoreSummary& summary);

  std::vector<HistoryGroup> groups_;
  std::vector<QTreeWidgetItem*> groupItems_;  // by group index
  bool checkAllNext_ = true;                  // what the next press of the select-all toggle sets
  bool busy_ = false;
  bool closeWhenDone_ = false;
  // Declared before the session: the session stops its job and waits for it before they go.
  std::unique_ptr<LoadReports> loadReports_;
  std::unique_ptr<HistoryLoadSink> queuedLoad_;
  std::unique_ptr<RestoreReports> restoreReports_;
  std::unique_ptr<RestoreSink> queuedRestore_;
  std::unique_ptr<HistorySession> session_;
};

}  // namespace spyware
