#pragma once
// What the scan window sees of its engine. The scan and the treatment run on a worker thread and
// call these from there: a window turns each call into a queued event for its own thread (the
// numbers are those of virus_ids.h). Every call has a default, so a command-line front end or a
// test overrides only what it shows.
#include <cstddef>
#include <string>

#include "tunedesk/virus/scan_results.h"
#include "tunedesk/virus/virus_engine.h"

namespace virus {

struct ScanSummary {
  int result = 1;             // as in scan_history: 2 completed (also when stopped), 1 ended by an error
  bool stopped = false;       // the user asked to stop
  size_t detections = 0;
  size_t filesScanned = 0;    // files and modules handed to the engine
  size_t filesSkipped = 0;    // unchanged files passed over through the cache
  bool historyWritten = false;
  std::string error;          // what ended the run early, or why the history row is missing
};

class VirusScanObserver : public VirusLoadObserver {
 public:
  // A label of the scan window (IDC_VIRUS_PHASE, IDC_VIRUS_FILE, IDC_VIRUS_ELAPSED) shows a text;
  // an empty text clears it.
  virtual void SetLabel(int controlId, const std::string& text) {}
  // A label shows a numbered text of the language module.
  virtual void SetLabelText(int controlId, int textId) {}
  // A row of the result list was added, or one of its columns changed (the folder during a
  // treatment, the treatment column); the row travels with the call, as of that moment.
  virtual void ResultAdded(size_t index, const VirusScanResult& row) {}
  virtual void ResultChanged(size_t index, const VirusScanResult& row) {}
  // A window message posted by the worker (WM_VIRUS_REPAINT).
  virtual void PostMessage(int message) {}
  // A message box with a numbered text and the caption of every box; its answer. The worker waits
  // for it, as it waited for a box on Windows. Default: the process's message box service.
  virtual int ShowMessage(int textId, unsigned style);
  // The scan thread is about to end (after its last box): button 1188 shows its treat face.
  virtual void ScanFinished(const ScanSummary& summary) {}
  // The treatment thread is about to end.
  virtual void TreatmentFinished() {}
};

}  // namespace virus

namespace virus {

// Run state of the scan window, shared by the window thread and its worker.
enum ScanState : int { kScanScanning = 0, kScanTreating = 1, kScanIdle = 2, kScanStopRequested = 3 };

}  // namespace virus
