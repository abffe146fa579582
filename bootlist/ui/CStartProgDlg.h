#pragma once
// The startup manager's window (dialog template 101): every program that starts with Windows, ticked
// when the rating proposes to switch it off; the user changes the ticks, switches the ticked entries
// off with a backup, and puts back everything switched off.
//
// The list is read, switched off and put back on one worker at a time (the rating database is
// deciphered, files are copied, programs ended); the window thread only shows the rows the worker
// hands over and asks the questions. A close asked for while the worker runs waits for its end.
#include <memory>
#include <string>
#include <vector>

#include "common/jobs/job.h"
#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/optimization/optimization.h"

class QTreeView;

namespace bootlist {

class StartupListModel;
class ColouredRowsModel;
class CheckBoxHeader;

class CStartProgDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 101;
  static constexpr int IDC_LIST = 1000;
  static constexpr int IDC_TICK_ALL = 1001;
  static constexpr int IDC_UNTICK_ALL = 1002;
  static constexpr int IDC_SWITCH_OFF = 1003;
  static constexpr int IDC_PUT_BACK = 1006;
  static constexpr int IDC_OK_CLOSE = 1007;
  // The line under the list, shown while a wineserver runs on the prefix: the Run values listed may
  // be older than the running Wine's (text 5062, the words of the suite's other registry windows).
  static constexpr int IDC_REG_STALE = 1008;
  static constexpr int IDS_REG_STALE = 5062;

  // programFolder: the folder bootlist.exe was started from (its resource module, rating database
  // and backup store).
  explicit CStartProgDlg(std::string programFolder, QWidget* parent = nullptr);
  ~CStartProgDlg() override;

  StartupListModel& Model() { return *model_; }
  CheckBoxHeader& Header() { return *header_; }
  QTreeView* List() const;
  // A list read, a switch-off or a put-back is under way.
  bool Busy() const { return busy_; }

  void TickAll();
  void UntickAll();
  void SwitchOff();
  void PutBack();

 signals:
  // The worker's job ended and the window has shown its outcome.
  void jobFinished();

 protected:
  void CloseCommand() override;
  void reject() override;
  void accept() override;

 private:
  // Runs work on the worker; its rows (when it lists) come back to the window thread.
  void StartJob(std::function<void(std::stop_token)> work);
  void ShowRows(std::vector<optimization::StartupListRow> rows);
  // Nothing was switched off or put back: the registry cannot be written now, and why.
  void ShowRefusal(const std::string& refusal);
  void JobEnded();
  void SetCloseEnabled(bool enabled);
  void RefreshHeader();

  std::string programFolder_;
  StartupListModel* model_ = nullptr;
  ColouredRowsModel* shown_ = nullptr;
  CheckBoxHeader* header_ = nullptr;
  bool busy_ = false;
  int pendingClose_ = -1;     // the result to close with once the worker ends; -1: none asked
  common::JobWorker worker_;  // last: joined before the members it reports to go
};

}  // namespace bootlist
