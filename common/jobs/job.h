#pragma once
// The shape of every long-running engine: it reports through a progress sink in its own words and
// stops through a std::stop_token; one JobWorker owns the thread that runs it.
//
//   class CleanerSink : public common::ProgressSink<CleanRow, CleanSummary> {...};
//   common::JobWorker worker;
//   worker.Start([&](std::stop_token stop) { engine.Run(stop, sink); });
//   worker.RequestStop();   // the one stop path: the engine polls stop.stop_requested()
//
// The sink is called on the worker thread. A window wraps its own sink in common::QueuedProgressSink
// (common/jobs_ui), which carries each call to the window's thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace common {

// The counters most engines show: items done of a total (0: not known) and items found.
struct JobCounters {
  uint64_t done = 0;
  uint64_t total = 0;
  uint64_t found = 0;
};

// What an engine tells its front end while it runs. Every call has a default, so a command-line
// front end or a test overrides only what it shows. Row: one line of the engine's result list;
// Summary: what the run ended with; Counters: the engine's running counts.
template <class Row, class Summary, class Counters = JobCounters>
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // A phase began; textId is a numbered text of the language module (0: none), text a free text.
  virtual void Phase(int textId, const std::string& text) {}
  // The item being worked on now (a path, a key, a program name).
  virtual void CurrentItem(const std::string& item) {}
  // A row of the result list was added, or one it had changed; the row travels as of that moment.
  virtual void RowAdded(size_t index, const Row& row) {}
  virtual void RowChanged(size_t index, const Row& row) {}
  virtual void CountersChanged(const Counters& counters) {}
  // The last call of a run, also after a stop or an error.
  virtual void Finished(const Summary& summary) {}
};

// Owns at most one worker thread at a time: starts it, asks it to stop, joins it. The destructor
// asks the worker to stop and joins it, so a job never outlives the objects its owner declared
// before the worker.
class JobWorker {
 public:
  JobWorker() = default;
  ~JobWorker() { StopAndJoin(); }
  JobWorker(const JobWorker&) = delete;
  JobWorker& operator=(const JobWorker&) = delete;

  // Runs work(stop) on a new thread. False, and nothing started, while an earlier job still runs.
  // A job that ended is joined first. A job that has reported its end (Finished, queued to a
  // window) may still be returning: an owner that knows the work is over (its own state says so)
  // calls Join() first, which then waits only for that return.
  bool Start(std::function<void(std::stop_token)> work);
  // Asks the running job to stop (it decides when); a request before the job polls is kept.
  void RequestStop();
  // Waits for the running job to end. Never call it on a window thread that the job waits for.
  void Join();
  void StopAndJoin() {
    RequestStop();
    Join();
  }
  // True from Start until the job's function has returned.
  bool Running() const { return running_.load(); }
  // True when a stop was asked of the current (or last) job.
  bool StopRequested() const;

 private:
  mutable std::mutex mutex_;
  std::jthread thread_;
  // The current (or last) job's stop source, kept apart from the thread: a Join in progress holds
  // the thread, and a stop asked meanwhile (by the job itself, or by another thread) must still
  // reach the job.
  std::stop_source stop_{std::nostopstate};
  std::atomic<bool> running_{false};
};

}  // namespace common
