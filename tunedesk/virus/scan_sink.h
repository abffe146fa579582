#pragma once
// What a front end sees of a scan and a treatment: the job kit's progress sink in the scan's own
// words, plus the message boxes the worker shows and the end of a treatment. The work runs
// on the session's worker and calls these from there; a window wraps its sink in a
// QueuedProgressSink (QueuedScanSink of the windows) so each call reaches its own thread. Every
// call has a default, so a command-line front end or a test overrides only what it shows.
//
//   Phase(textId, "")      the phase label (1185) shows a numbered text: 5284 loading the engine,
//                          5283 the running programs, 5282 the chosen folders
//   Phase(0, folder)       the phase label shows the folder being walked; (0, "") clears it
//   CurrentItem(name)      the file label (1186) shows the file; "" clears it
//   CountersChanged(c)     once a second while scanning (c.elapsed for label 1211), and once at the
//                          end with the elapsed text cleared
//   RowAdded / RowChanged  a row of the result list (control 1187), as of that moment
//   Finished(summary)      the scan's last call, after its last box; also for a scan that could
//                          not start (summary.started false)
#include <cstddef>
#include <string>

#include "common/jobs/job.h"
#include "tunedesk/virus/scan_results.h"
#include "tunedesk/virus/virus_engine.h"

namespace virus {

// Run state of the scan window. The session keeps it; a stop asked of a busy session reads as
// kScanStopRequested until the work has ended.
enum ScanState : int { kScanScanning = 0, kScanTreating = 1, kScanIdle = 2, kScanStopRequested = 3 };

struct ScanSummary {
  bool started = true;   // false: the history database could not be opened, nothing ran
  int result = 1;        // as in scan_history: 2 completed (also when stopped), 1 ended by an error
  bool stopped = false;  // the user asked to stop
  size_t detections = 0;
  size_t filesScanned = 0;         // files and modules handed to the engine
  size_t programFilesScanned = 0;  // of filesScanned: the files and modules of running programs
  size_t filesSkipped = 0;         // files passed over: unchanged ones (through the cache) and those
                                   // that could not be scanned whole
  size_t filesNotWhole = 0;        // of filesSkipped: larger than the engine reads whole
  size_t filesUnreadable = 0;      // of filesSkipped: not regular files (FIFOs, sockets, devices), or
                                   // files that could not be opened
  bool historyWritten = false;
  std::string error;  // what ended the run early, or why the history row is missing
};

struct ScanCounters {
  size_t filesScanned = 0;
  size_t filesSkipped = 0;
  size_t detections = 0;
  std::string elapsed;  // "%02d:%02d:%02d" since the scan began; "" once it has ended
};

class VirusScanSink : public common::ProgressSink<VirusScanResult, ScanSummary, ScanCounters>,
                      public VirusLoadObserver {
 public:
  // A message box with a numbered text and the caption of every box; its answer. Default: the
  // process's message box service. A window shows it on its own thread and answers IDOK at once
  // (every box of the scan and the treatment has an OK button only).
  virtual int ShowMessage(int textId, unsigned style);
  // The treatment's last call, after its last box.
  virtual void TreatmentFinished() {}
};

}  // namespace virus
