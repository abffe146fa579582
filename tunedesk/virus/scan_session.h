#pragma once
// Everything the scan window holds besides its controls: the engine and its limits, the open virus
// history database, the scan cache, the result list, the run state and the one worker that loads,
// scans and treats. The window forwards its messages and commands here and renders what the sink
// reports; the run state lives here alone.
//
//   message 6024           Start(targets)        one job: load the engine, open the history, scan
//   command 1188           StopOrTreat()         stop while scanning, else treat on the worker
//   Cancel (Esc, button 2) Cancel()              true: close now; else a stop was asked
//   command 1005           MayClose()            false: show text 5003
//
// The one stop path is the worker's stop request (JobWorker::RequestStop): the engine load, the
// process scan and the folder walk poll it; State() reads it as kScanStopRequested.
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/jobs/job.h"
#include "common/protected_db/protected_db.h"
#include "tunedesk/virus/file_cache.h"
#include "tunedesk/virus/scan_results.h"
#include "tunedesk/virus/scan_sink.h"
#include "tunedesk/virus/virus_engine.h"

namespace virus {

// InstallDir\db\TeskarunVirusSave.xdb
std::string VirusHistoryPath(const std::string& installDir);

// What the scan window drives. CVirusScanSession is the real one; a test gives the window a session
// of its own that reports through the window's sink as the test likes.
class ScanSession {
 public:
  virtual ~ScanSession() = default;
  // Starts loading and scanning on the worker; false when the session is busy.
  virtual bool Start(std::vector<std::string> targets) = 0;
  virtual void StopOrTreat() = 0;
  // True when idle (the window may close); else the work is asked to stop.
  virtual bool Cancel() = 0;
  virtual int State() const = 0;  // ScanState
  // The check boxes the user changes are written here; the treatment reads them.
  virtual VirusResultList& Results() = 0;
};

// Makes the session of a scan window around the window's sink.
using ScanSessionFactory = std::function<std::unique_ptr<ScanSession>(VirusScanSink& sink)>;

class CVirusScanSession final : public ScanSession {
 public:
  // options: the scan window's option word (kOption... bits of scan_rules.h). The sink is called on
  // the worker (and, for refusals, on the caller's thread).
  CVirusScanSession(std::string installDir, unsigned options, VirusScanSink& sink);
  // Stops the work and waits for it, frees the engine and closes the history database (written back).
  ~CVirusScanSession() override;
  CVirusScanSession(const CVirusScanSession&) = delete;
  CVirusScanSession& operator=(const CVirusScanSession&) = delete;

  // One job on the worker: shows text 5284 and loads the engine, opens the history database, reads
  // the scan cache and scans the chosen targets (ignored in drive mode). A database error in the
  // opening ends the job silently: Finished reports a summary with started false, and the history
  // database is left as it was. Without a built engine (and no stop asked) nothing is scanned or
  // written: text 5303, and a summary with started false. After the run the history database is
  // written back; a failure shows text 5030 and leaves historyWritten false with the reason.
  // False, and nothing started, while the session is busy.
  bool Start(std::vector<std::string> targets) override;
  // The two halves of Start for a front end that looks at the engine before it scans: the load on
  // the caller's thread, then the scan as the job.
  void LoadEngine();
  bool StartScan(std::vector<std::string> targets);

  // Scanning: asks the scan to stop. Otherwise the treatment of the checked rows on the worker,
  // refused with text 5286 when nothing is listed and 5287 while busy.
  void StopOrTreat() override;
  bool Cancel() override;
  bool MayClose() const { return State() == kScanIdle; }
  int State() const override;

  // Files scanned at once by the next scans: at most `cap` workers, 0 (the default) one per
  // processor and one more. Whatever the number, a scan lists, caches and records the same.
  void SetScanWorkers(unsigned cap) { scanWorkers_ = cap; }

  // Blocks until the current job has ended (front ends without a window, tests).
  void WaitForWorkers() { worker_.Join(); }

  VirusResultList& Results() override { return results_; }
  // Read these while the session is idle.
  const VirusEngine& Engine() const { return engine_; }
  const VirusEngineLimits& Limits() const { return limits_; }
  const VirusLoadReport& LoadReport() const { return loadReport_; }
  const ScanSummary& Summary() const { return summary_; }  // the last finished scan
  const std::string& StartError() const { return startError_; }

 private:
  bool StartJob(std::vector<std::string> targets, bool loadEngine);
  bool StartWork(std::function<void(std::stop_token)> work);
  void LoadEngine(std::stop_token stop);
  bool OpenHistory();
  // Closes the history database, writing it back unless it was written back since its last change.
  void CloseHistory();
  // Writes the history database back after a run; a failure reaches the summary.
  void WriteBackHistory(ScanSummary& summary);
  void Scan(const std::vector<std::string>& targets, std::stop_token stop);
  void Treat();

  std::string installDir_;
  unsigned options_;
  unsigned scanWorkers_ = 0;
  VirusScanSink& sink_;
  VirusEngine engine_;
  VirusEngineLimits limits_;
  VirusLoadReport loadReport_;
  std::unique_ptr<common::CProtectedDB> history_;
  bool historyWrittenBack_ = false;  // by the last scan or treatment, and not changed since
  FileCache cache_;
  VirusResultList results_;
  std::atomic<int> state_{kScanIdle};  // kScanScanning, kScanTreating or kScanIdle
  ScanSummary summary_;
  std::string startError_;
  common::JobWorker worker_;  // last: it goes first, so no job outlives what it works on
};

}  // namespace virus
