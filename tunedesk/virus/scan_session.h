#pragma once
// Everything the scan window holds besides its controls: the engine and its limits, the open virus
// history database, the scan cache, the result list, the run state and the worker threads. The
// window forwards its messages and commands here and renders what the observer reports.
//
//   message 6024           Start(targets)        on the window thread; then the scan thread runs
//   command 1188           StopOrTreat()         stop while scanning, else treat on a new thread
//   Cancel (Esc, button 2) Cancel()              true: close now; else a stop was asked
//   command 1005           MayClose()            false: show text 5003
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/protected_db/protected_db.h"
#include "tunedesk/virus/file_cache.h"
#include "tunedesk/virus/scan_observer.h"
#include "tunedesk/virus/scan_results.h"
#include "tunedesk/virus/virus_engine.h"

namespace virus {

// InstallDir\db\TeskarunVirusSave.xdb
std::string VirusHistoryPath(const std::string& installDir);

class CVirusScanSession {
 public:
  // options: the scan window's option word (kOption... bits of scan_rules.h).
  CVirusScanSession(std::string installDir, unsigned options, VirusScanObserver& observer);
  // Waits for the worker, frees the engine and closes the history database (written back).
  ~CVirusScanSession();
  CVirusScanSession(const CVirusScanSession&) = delete;
  CVirusScanSession& operator=(const CVirusScanSession&) = delete;

  // Shows text 5284, loads the engine, opens the history database, reads the scan cache and starts
  // the scan thread over the chosen targets (ignored in drive mode). False when a database error
  // ended the start: no thread runs, and the history database is left as it was.
  bool Start(std::vector<std::string> targets);
  // The two halves of Start, for a front end that looks at the engine before it scans.
  void LoadEngine();
  bool StartScan(std::vector<std::string> targets);

  void StopOrTreat();
  bool Cancel();
  bool MayClose() const { return state_.load() == kScanIdle; }
  int State() const { return state_.load(); }

  // Blocks until every worker started so far has ended (front ends without a window, tests).
  void WaitForWorkers();

  VirusResultList& Results() { return results_; }
  const VirusEngine& Engine() const { return engine_; }
  const VirusEngineLimits& Limits() const { return limits_; }
  const VirusLoadReport& LoadReport() const { return loadReport_; }
  // The last finished scan; read it after WaitForWorkers.
  const ScanSummary& Summary() const { return summary_; }
  const std::string& StartError() const { return startError_; }

 private:
  void StartWorker(std::function<void()> work);

  std::string installDir_;
  unsigned options_;
  VirusScanObserver& observer_;
  VirusEngine engine_;
  VirusEngineLimits limits_;
  VirusLoadReport loadReport_;
  std::unique_ptr<common::CProtectedDB> history_;
  FileCache cache_;
  VirusResultList results_;
  std::atomic<int> state_{kScanIdle};
  ScanSummary summary_;
  std::string startError_;
  std::vector<std::thread> workers_;
};

}  // namespace virus
