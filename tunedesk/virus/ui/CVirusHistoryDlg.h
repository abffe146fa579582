#pragma once
// The quarantine history window (dialog template 135): the files the treatment quarantined, each
// with the time of the scan that found it, and their restore. The history session opens the virus
// history database and restores on its worker (both decrypt files); the window renders the lists
// its reports carry. The database is written back when the window goes.
#include <memory>
#include <string>

#include "common/jobs_ui/queued_progress_sink.h"
#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/virus/quarantine_history.h"

namespace virus {

class QuarantineHistoryModel;

class CVirusHistoryDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 135;
  static constexpr int IDC_RESTORE = 1006;
  static constexpr int IDC_CLOSE_BUTTON = 1007;
  static constexpr int IDC_HISTORY_LIST = 1192;
  static constexpr int IDC_SELECT_ALL = 1193;
  // Faces of the select-all toggle: the next press checks every row / clears every row.
  static constexpr int kCheckAllFaceId = 2261;
  static constexpr int kClearAllFaceId = 2262;

  explicit CVirusHistoryDlg(std::string installDir, QWidget* parent = nullptr);
  // With a session of the caller's making around the window's sink (tests script the reports).
  explicit CVirusHistoryDlg(const HistorySessionFactory& makeSession, QWidget* parent = nullptr);
  ~CVirusHistoryDlg() override;

  const QuarantineHistoryModel& History() const { return *history_; }
  // The database is open: set when the load has reported.
  bool IsLoaded() const { return loaded_; }
  // A load or a restore is at work.
  bool IsBusy() const { return session_->Busy(); }

 signals:
  void loadFinished();
  void restoreFinished();

 protected:
  void customEvent(QEvent* event) override;

 private:
  class WindowSink;
  using QueuedSink = common::QueuedProgressSink<QuarantineEntry, HistoryOutcome, common::JobCounters, HistorySink>;

  void ConnectButtons();
  void ToggleAll();
  void Restore();
  void JobEnded(const HistoryOutcome& outcome);

  QuarantineHistoryModel* history_;
  bool loaded_ = false;
  bool checkAllNext_ = true;  // what the next press of the select-all toggle sets
  // The sinks are declared before the session: its worker reports through them until it is joined.
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<QueuedSink> queuedSink_;
  std::unique_ptr<HistorySession> session_;
};

}  // namespace virus
