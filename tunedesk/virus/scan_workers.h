#pragma once
// The scanning workers of one run. Files are read by the engine on several threads at once (one
// built engine serves them all: it is safe to scan with from any number of threads), while what a
// file's scan leads to (its row, its cache row, its counts) is taken up on the walk's own thread in
// the order the walk handed the files over. A run with many workers therefore lists and records
// exactly what a run with one worker does.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/walk_lookups.h"
#include "tunedesk/virus/virus_engine.h"

namespace virus {

// How one file fared.
struct FileScan {
  enum class State {
    NotReached,  // the run was stopped before the file's turn: nothing is known of it
    Unreadable,  // not a regular file, or it could not be opened
    NotWhole,    // larger than the engine reads whole: not handed to the engine
    Scanned,     // outcome holds the engine's verdict
  };
  State state = State::NotReached;
  std::uint64_t size = 0;  // bytes, once opened
  ScanOutcome outcome;
  std::string version;  // asked for: the file's stamp version (StampVersionOf), once opened
};

// Opens a regular file (never waiting on a FIFO) and scans it whole; `opened` is called once the
// file is open. With `readVersion`, the stamp's version is read from the same open file, so the
// walk need not open it a second time. Safe on any thread.
// A resolver, when given, is the calling thread's own for many files (see platform::PathResolver).
// A buffer, when given, is the calling thread's own too: a regular file up to kMemoryScanLimit is
// read into it whole and scanned from memory, the buffer kept for the thread's next file.
// A folder, when given, is the walked folder that holds the file as its entry (path is
// folder->pathOf(name)): the file is looked up and opened in it (platform::openWalkedFile).
class ScanBuffer;
FileScan ScanFile(const VirusEngine& engine, const std::string& path, const std::function<void()>& opened = {},
                  bool readVersion = false, platform::PathResolver* resolver = nullptr, ScanBuffer* buffer = nullptr,
                  const platform::WalkedFolder* folder = nullptr);

// Files up to this size are read by the worker in one go and scanned from its buffer. It spares
// the engine mapping each file anew (page faults, and unmaps that interrupt the other workers);
// a larger file is read by the engine itself, so a worker never holds more than this.
inline constexpr std::uint64_t kMemoryScanLimit = 16ull << 20;

// One thread's reusable buffer for files scanned from memory; grows to the largest such file.
class ScanBuffer {
 public:
  unsigned char* Reserve(std::size_t size) {
    if (size > capacity_) {
      bytes_ = std::make_unique_for_overwrite<unsigned char[]>(size);
      capacity_ = size;
    }
    return bytes_.get();
  }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t capacity_ = 0;
};

// Scanning workers of a run: `cap` when it is set (not 0), else one per processor and one more; at
// least one.
unsigned ScanWorkerCount(unsigned cap);

class ScanWorkers {
 public:
  // With one worker no thread is started: each file is scanned on the caller's thread when it is
  // handed over, and taken up at once. `stop` is the run's: a worker notices it before each file.
  ScanWorkers(const VirusEngine& engine, unsigned workers, std::stop_token stop);
  // Asks the threads to end and joins them (a file being scanned is finished first); what was
  // handed over and not taken up is dropped unseen.
  ~ScanWorkers();
  ScanWorkers(const ScanWorkers&) = delete;
  ScanWorkers& operator=(const ScanWorkers&) = delete;

  using Then = std::function<void(const FileScan&)>;
  // Scans `path` on a worker; `then` runs later on this thread, after everything handed over
  // before it. Takes up what has finished meanwhile, and waits while many files are out.
  // With `readVersion`, the result carries the file's stamp version (see ScanFile). With a
  // folder, path is its entry, opened in it (see ScanFile); the folder stays held until then.
  void Scan(std::string path, Then then, bool readVersion = false,
            std::shared_ptr<const platform::WalkedFolder> folder = nullptr);
  // `then` runs on this thread in the same order, with no file to scan.
  void After(std::function<void()> then);
  // Takes up, in order, what has finished so far; never waits.
  void TakeUpFinished();
  // Waits for every file handed over and takes each up. After a stop, files whose turn had not
  // come are taken up as NotReached.
  void Finish();

  unsigned Workers() const { return workers_; }

 private:
  struct Slot {
    std::string path;
    std::shared_ptr<const platform::WalkedFolder> folder;  // holding path as its entry, or none
    bool scans = true;                                     // false: a `then` without a file
    bool readVersion = false;
    bool claimed = false;
    bool done = false;
    FileScan result;
    std::exception_ptr failure;  // raised by the scan on a worker; raised again when taken up
    Then then;
  };
  void Work(std::stop_token ending);
  // Runs the `then` of each finished slot at the front. With `wait`, waits for the front to finish
  // until fewer than `keep` slots are out.
  void TakeUp(size_t keep, bool wait);

  const VirusEngine& engine_;
  platform::PathResolver callerResolver_;  // with one worker: the caller's thread scans
  ScanBuffer callerBuffer_;
  const unsigned workers_;
  std::stop_token stop_;
  std::mutex mutex_;
  std::condition_variable_any workReady_;    // a slot to claim, or the end
  std::condition_variable slotDone_;         // a worker finished a slot
  std::deque<std::unique_ptr<Slot>> slots_;  // in handing-over order; the front is taken up first
  size_t claimed_ = 0;                       // slots at the front that workers have claimed
  std::vector<std::jthread> threads_;
};

}  // namespace virus
