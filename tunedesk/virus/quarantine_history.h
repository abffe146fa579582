#pragma once
// Everything the quarantine history window holds besides its controls: the open virus history
// database, and the one worker that opens it (decrypting the protected file) and restores the chosen
// files (decrypting their copies), so the window keeps answering meanwhile. The database is
// written back when the session goes.
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/jobs/job.h"
#include "common/protected_db/protected_db.h"
#include "tunedesk/virus/quarantine.h"

namespace virus {

// How a job of the history ended: the list as it now is.
struct HistoryOutcome {
  enum class Job { Load, Restore };
  Job job = Job::Load;
  bool loaded = false;  // the database is open: entries can be restored
  std::vector<QuarantineEntry> entries;
  // The entries of a restore that were checked and are still listed: their files could not be
  // written back (or the restore was stopped before them).
  std::vector<QuarantineEntry> notRestored;
};

// The history's only report is the end of each job (Finished).
using HistorySink = common::ProgressSink<QuarantineEntry, HistoryOutcome>;

// What the history window drives; QuarantineHistorySession is the real one, a test may give the
// window one of its own.
class HistorySession {
 public:
  virtual ~HistorySession() = default;
  // Opens the database and lists the quarantined files on the worker. False while busy.
  virtual bool Load() = 0;
  // Restores the checked entries on the worker. False while busy or without an open database.
  virtual bool Restore(std::vector<QuarantineEntry> entries) = 0;
  virtual bool Busy() const = 0;
};

using HistorySessionFactory = std::function<std::unique_ptr<HistorySession>(HistorySink& sink)>;

class QuarantineHistorySession final : public HistorySession {
 public:
  QuarantineHistorySession(std::string installDir, HistorySink& sink);
  // Stops a restore between two files, waits for it, and writes the database back.
  ~QuarantineHistorySession() override;

  bool Load() override;
  bool Restore(std::vector<QuarantineEntry> entries) override;
  bool Busy() const override { return busy_.load(); }

 private:
  bool StartJob(std::function<void(std::stop_token)> work);
  void Open();

  std::string installDir_;
  HistorySink& sink_;
  std::unique_ptr<common::CProtectedDB> database_;  // touched by the worker only while busy
  std::atomic<bool> busy_{false};                   // from a job's start to the end of its work
  common::JobWorker worker_;                        // last: it goes first
};

}  // namespace virus
