#pragma once
// Real-time protection: the filter driver's service started and polled for the files it reports,
// each file scanned by the virus engine on a worker, detections handed to the alarm dialog, and the
// quarantine of one file that the dialog's treat action asks for.
//
// Threads: Start and Stop on the agent's window thread; the filter thread (loads the engine, starts
// the driver, collects its records as soon as the driver says some wait, and at least once per
// poll pause, queues the paths); the scan worker it starts (takes the queued paths, scans, reports
// detections). The running flag and the path queue share one mutex and a condition; every pause
// waits on that condition, so Stop ends the threads at once (at most the scan of the current file
// or of the current signature file finishes first).
//
// A file that cannot be opened yet (another program holds it) waits beside the queue and is tried
// again after a pause while the paths behind it are scanned; the suite's own working copies in use
// are not scanned at all. While many paths wait, the records stay with the driver, which keeps
// them within its own bounds: the agent's memory does not grow with a flood of files.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "common/database/CppSQLite3.h"
#include "common/jobs/job.h"
#include "platform/filter_driver.h"
#include "platform/services.h"
#include "tunedesk/virus/virus.h"

namespace sentinel {

class AgentNotices;

// The alarm dialog as the scan worker sees it. Called on the worker's thread.
class AlarmSink {
 public:
  virtual ~AlarmSink() = default;
  virtual void Open() {}  // the worker begins
  virtual void AddDetection(const std::string& virusName, const std::string& path) = 0;
  virtual void Close() {}  // the worker ends: the dialog closes and forgets its rows
};

// The pauses of the protection; tests shorten them.
struct FilterTiming {
  std::chrono::milliseconds pollPause{1000};       // between two collects of the driver's records
  std::chrono::milliseconds retryPause{1000};      // between tries to start the driver
  std::chrono::milliseconds openRetryPause{1000};  // between tries to open a reported file
  int openAttempts = 21;
  size_t queuedPathsLimit = 20000;                  // more are left with the driver until the worker caught up
  std::chrono::milliseconds quarantinePause{1000};  // after ending the programs that held a file
};

enum class QuarantineOutcome {
  Quarantined,  // copy made, file deleted, history rows written
  CopyNotMade,  // the file stays where it is
  NotDeleted,   // the file stays; its copy was removed again
};

// The texts of the boxes the protection shows (fixed texts of the agent, not numbered ones).
inline constexpr char kFilterLoadFailText[] = "Virus filter load fail";
inline constexpr char kFilterLoadFailCaption[] = "Teskarun";
// Shown, followed by a line with the reason, when no engine could be built: nothing is watched.
inline constexpr char kNotProtectingText[] = "Real-time protection is off: no usable virus signatures.";

// What the protection is doing, for the tray to show.
enum class ProtectionState {
  Off,            // not started, or stopped
  Starting,       // loading the signatures, starting the driver
  Protecting,     // the driver reports files and each is scanned
  NotProtecting,  // started, but nothing is scanned: the reason says why
};
struct ProtectionStatus {
  ProtectionState state = ProtectionState::Off;
  std::string reason;  // for NotProtecting
  bool operator==(const ProtectionStatus&) const = default;
};

class FilterService {
 public:
  FilterService(std::string installDir, AlarmSink& alarm, AgentNotices& notices, FilterTiming timing = {});
  // Stops the protection and frees the engine.
  ~FilterService();
  FilterService(const FilterService&) = delete;
  FilterService& operator=(const FilterService&) = delete;

  // Stops a running protection first (its threads end), then starts it again: dir, when not empty,
  // becomes InstallDir. Returns at once; the filter thread loads the engine and starts the driver.
  void Start(const std::string& dir);
  // Clears the running flag and waits for the filter thread (and so the worker) to end. The driver
  // service is stopped by then.
  void Stop();
  bool Running() const;

  // Quarantines one file into InstallDir\file_backup and records it in the open virus history
  // database with a scan_history row of its own (type 2, result 1) and its deleted_file row. The
  // file is deleted only after its encrypted copy exists and its rows are written back through
  // writeBack (empty: the database keeps each statement as it runs); a file held by a program
  // (access denied, sharing violation) is freed by ending every program that runs it or has it
  // loaded, and tried again after a pause, for as long as that ends something. A file that cannot
  // be deleted takes its rows back (written back again) and then its copy is removed. When the rows
  // cannot be inserted or written back the file stays, its copy is removed and the error (a
  // database error, or std::runtime_error for the write-back) reaches the caller. `stop` ends the
  // waiting between tries.
  QuarantineOutcome Quarantine(const std::string& path, const std::string& virusName, CppSQLite3DB& history,
                               std::stop_token stop = {}, const virus::HistoryWriteBack& writeBack = {});

  std::string InstallDir() const;

  // Called on the worker after each file scanned (tests and benchmarks watch the protection with it).
  // A file that was not read whole (never opened, or larger than the engine reads) answers Error.
  using ScanListener = std::function<void(const std::string& path, const virus::ScanOutcome& outcome)>;
  void SetScanListener(ScanListener listener);

  ProtectionStatus Status() const;
  // Called on the thread that changed the status (the filter thread, or Stop's caller), after the change.
  using StatusListener = std::function<void(const ProtectionStatus& status)>;
  void SetStatusListener(StatusListener listener);
  // Called on the filter thread when what the driver watches changed (nullopt: protection stopped
  // or not watching yet).
  using CoverageListener = std::function<void(const std::optional<platform::FilterWatchState>& coverage)>;
  void SetCoverageListener(CoverageListener listener);

 private:
  class LoadObserver;

  void FilterThread();
  void CollectRecords(platform::DeviceHandle& device);
  void ReportCoverage(const std::optional<platform::FilterWatchState>& coverage);
  void ScanWorker();
  // Waits for the pause or until the running flag is cleared; true while it is still set.
  bool PauseWhileRunning(std::chrono::milliseconds pause);
  void QueuePaths(const std::vector<std::string>& paths);
  void SetStatus(ProtectionStatus status);
  struct FileScan {
    virus::ScanOutcome outcome;
    bool scannedWhole = false;  // the engine read all of it: only then may a clean answer be remembered
    bool held = false;          // another program holds it: to be tried again later
    std::optional<platform::FileChangeStamp> stamp;
  };
  FileScan ScanOneFile(const std::string& path);
  // The worker's part once a file was scanned (or given up on).
  void Finish(const std::string& path, const FileScan& scan,
              std::unordered_map<std::string, std::optional<platform::FileChangeStamp>>& clean);
  std::string InstallDirWithoutSeparator() const;

  AlarmSink& alarm_;
  AgentNotices& notices_;
  const FilterTiming timing_;

  mutable std::mutex mutex_;  // the fields below
  std::condition_variable condition_;
  bool running_ = false;
  bool recordsWaiting_ = false;  // the driver said so since the last collect
  std::deque<std::string> queue_;
  std::string installDir_;
  ScanListener listener_;
  ProtectionStatus status_;
  StatusListener statusListener_;
  CoverageListener coverageListener_;

  virus::VirusEngine engine_;  // loaded by each start, used by the worker only
  virus::VirusEngineLimits limits_;
  common::JobWorker filterThread_;
};

}  // namespace sentinel
