#pragma once
// The scan window (dialog template 134): loads the engine, scans the running processes and the
// chosen folders on a worker, lists the detections, stops on request and treats the checked rows on
// a worker. The workers report through queued events; the window thread never waits for them while
// the window lives. It cannot be closed while it is busy (text 5003).
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/skin/CSkinnedDialog.h"
#include "tunedesk/virus/scan_observer.h"

class QLabel;

namespace virus {

class CFolderTreeModel;
class CVirusScanSession;
class VirusResultModel;

class CVirusScanDlg : public common::CSkinnedDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 134;
  // Faces of button 1188: stop while scanning, treat once the scan is over.
  static constexpr int kStopFaceId = 2252;
  static constexpr int kTreatFaceId = 2253;

  // options: the option word (kOption... of scan_rules.h). folders: the page's tree, whose checked
  // items are the targets (nullptr: none; drive mode needs none).
  CVirusScanDlg(unsigned options, const CFolderTreeModel* folders, std::string installDir, QWidget* parent = nullptr);
  ~CVirusScanDlg() override;

  // ScanState of the run; a window still loading its engine counts as scanning.
  int State() const;
  bool IsBusy() const { return State() != kScanIdle; }
  const VirusResultModel& Results() const { return *results_; }
  const ScanSummary* LastScan() const;  // nullptr until a scan has finished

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
  class WindowObserver;

  void ConnectButtons();
  void Start();
  void EngineLoaded();
  void StopOrTreat();
  void ShowLabel(int controlId, const QString& text);
  void ShowMessage(int textId, unsigned style);
  void ScanEnded(const ScanSummary& summary);

  unsigned options_;
  const CFolderTreeModel* folders_;
  std::string installDir_;
  std::vector<std::string> targets_;
  // Declared before the session: the workers report to it until the session has joined them.
  std::unique_ptr<WindowObserver> observer_;
  std::unique_ptr<CVirusScanSession> session_;
  VirusResultModel* results_ = nullptr;
  std::thread loader_;
  bool loading_ = false;
  std::atomic<bool> stopWhileLoading_{false};
  std::unique_ptr<ScanSummary> lastScan_;
};

}  // namespace virus
