#pragma once
// The scan window (dialog template 134): loads the engine, scans the running processes and the
// chosen folders, lists the detections, stops on request and treats the checked rows, all on the
// session's worker. The session reports through a queued sink; the window thread never waits for
// the worker while the window lives. It cannot be closed while it is busy (text 5003).
#include <memory>
#include <string>
#include <vector>

#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/virus/scan_session.h"
#include "tunedesk/virus/scan_sink.h"

namespace virus {

class CFolderTreeModel;
class QueuedScanSink;
class VirusResultModel;

class CVirusScanDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 134;
  // Faces of button 1188: stop while scanning, treat once the scan is over.
  static constexpr int kStopFaceId = 2252;
  static constexpr int kTreatFaceId = 2253;

  // options: the option word (kOption... of scan_rules.h). folders: the page's tree, whose checked
  // items are the targets (nullptr: none; drive mode needs none). The session scans on InstallDir.
  CVirusScanDlg(unsigned options, const CFolderTreeModel* folders, std::string installDir, QWidget* parent = nullptr);
  // With a session of the caller's making around the window's sink (tests script the reports).
  CVirusScanDlg(unsigned options, const CFolderTreeModel* folders, const ScanSessionFactory& makeSession,
                QWidget* parent = nullptr);
  ~CVirusScanDlg() override;

  // ScanState of the session; loading the engine counts as scanning.
  int State() const { return session_->State(); }
  bool IsBusy() const { return State() != kScanIdle; }
  // The scan was started by the schedule, not by the user: its phases say so (text 5390). Before
  // the window opens.
  void MarkScheduled() { scheduled_ = true; }
  bool IsScheduled() const { return scheduled_; }
  const VirusResultModel& Results() const { return *results_; }
  const ScanSummary* LastScan() const { return lastScan_.get(); }  // nullptr until a scan has finished

  // The Cancel command (button 2, and the system's close): closes an idle window, else asks the
  // work to stop.
  void reject() override;

 signals:
  void scanFinished();
  void treatmentFinished();

 protected:
  // Close (1005): refused while busy (text 5003).
  void CloseCommand() override;
  void customEvent(QEvent* event) override;

 private:
  class WindowSink;

  void Start();
  void StopOrTreat();
  void ShowLabel(int controlId, const QString& text);
  void ShowMessage(int textId, unsigned style);
  void ScanEnded(const ScanSummary& summary);

  unsigned options_;
  bool scheduled_ = false;
  const CFolderTreeModel* folders_;
  VirusResultModel* results_ = nullptr;
  std::unique_ptr<ScanSummary> lastScan_;
  // The sinks are declared before the session: its worker reports through them until it is joined.
  std::unique_ptr<WindowSink> sink_;
  std::unique_ptr<QueuedScanSink> queuedSink_;
  std::unique_ptr<ScanSession> session_;
};

}  // namespace virus
