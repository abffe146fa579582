#include "tunedesk/virus/scan_session.h"

#include "common/message_box.h"
#include "tunedesk/virus/quarantine.h"
#include "tunedesk/virus/scan_run.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

std::string VirusHistoryPath(const std::string& installDir) { return installDir + "\\db\\TeskarunVirusSave.xdb"; }

CVirusScanSession::CVirusScanSession(std::string installDir, unsigned options, VirusScanObserver& observer)
    : installDir_(std::move(installDir)), options_(options), observer_(observer) {}

CVirusScanSession::~CVirusScanSession() {
  WaitForWorkers();
  history_.reset();
}

bool CVirusScanSession::Start(std::vector<std::string> targets) {
  LoadEngine();
  return StartScan(std::move(targets));
}

void CVirusScanSession::LoadEngine() {
  observer_.SetLabelText(IDC_VIRUS_PHASE, IDS_VIRUS_LOADING_DATABASE);
  engine_ = LoadVirusEngine(installDir_, limits_, &observer_, &loadReport_);
}

bool CVirusScanSession::StartScan(std::vector<std::string> targets) {
  startError_.clear();
  try {
    history_ = std::make_unique<common::CProtectedDB>(VirusHistoryPath(installDir_), true);
    cache_.Load(history_->m_db);
  } catch (const CppSQLite3Exception& error) {
    startError_ = error.Message();
  } catch (const std::exception& error) {
    startError_ = error.what();
  }
  if (!startError_.empty()) {
    // Nothing was changed: the file keeps its content (a missing one stays missing).
    if (history_) history_->Discard();
    history_.reset();
    return false;
  }
  // Scanning from here on, so that a Cancel before the thread runs asks it to stop.
  state_ = kScanScanning;
  StartWorker([this, targets = std::move(targets)] {
    CVirusScanRun run({engine_, cache_, history_->m_db, results_, state_, observer_, installDir_, options_});
    summary_ = run.Run(targets);
  });
  return true;
}

void CVirusScanSession::StopOrTreat() {
  int scanning = kScanScanning;
  if (state_.compare_exchange_strong(scanning, kScanStopRequested)) return;
  if (!history_) {
    observer_.ShowMessage(IDS_VIRUS_NOTHING_TO_TREAT, common::MB_ICONINFORMATION);
    return;
  }
  StartWorker([this] { TreatResults(results_, history_->m_db, installDir_, state_, observer_); });
}

bool CVirusScanSession::Cancel() {
  // One step from any busy state to the stop request: a worker that turned idle in between is not
  // overwritten, which would leave the session busy for good.
  int current = state_.load();
  do {
    if (current == kScanIdle) return true;
  } while (!state_.compare_exchange_weak(current, kScanStopRequested));
  return false;
}

void CVirusScanSession::WaitForWorkers() {
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
}

void CVirusScanSession::StartWorker(std::function<void()> work) { workers_.emplace_back(std::move(work)); }

}  // namespace virus
