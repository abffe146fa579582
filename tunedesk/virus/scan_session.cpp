#include "tunedesk/virus/scan_session.h"

#include "common/message_box.h"
#include "tunedesk/virus/quarantine.h"
#include "tunedesk/virus/scan_run.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

namespace {

// The engine load's reports go to the sink; the load ends early when the job is asked to stop.
class LoadReports final : public VirusLoadObserver {
 public:
  LoadReports(VirusScanSink& sink, std::stop_token stop) : sink_(sink), stop_(std::move(stop)) {}
  void UnknownKind(const SignatureRow& row) override { sink_.UnknownKind(row); }
  void RowRejected(const SignatureRow& row, SignatureKind kind) override { sink_.RowRejected(row, kind); }
  bool LoadingCancelled() override { return stop_.stop_requested() || sink_.LoadingCancelled(); }

 private:
  VirusScanSink& sink_;
  std::stop_token stop_;
};

}  // namespace

std::string VirusHistoryPath(const std::string& installDir) { return installDir + "\\db\\TeskarunVirusSave.xdb"; }

CVirusScanSession::CVirusScanSession(std::string installDir, unsigned options, VirusScanSink& sink)
    : installDir_(std::move(installDir)), options_(options), sink_(sink) {}

CVirusScanSession::~CVirusScanSession() {
  worker_.StopAndJoin();
  CloseHistory();
}

void CVirusScanSession::CloseHistory() {
  // Written back after the last scan or treatment and unchanged since: writing the same content
  // again would only cost the time of it.
  cache_.Release();
  if (history_ && historyWrittenBack_) history_->Discard();
  historyWrittenBack_ = false;
  history_.reset();
}

bool CVirusScanSession::Start(std::vector<std::string> targets) { return StartJob(std::move(targets), true); }

void CVirusScanSession::LoadEngine() { LoadEngine(std::stop_token()); }

bool CVirusScanSession::StartScan(std::vector<std::string> targets) { return StartJob(std::move(targets), false); }

bool CVirusScanSession::StartJob(std::vector<std::string> targets, bool loadEngine) {
  // Scanning from here on, so that a stop asked before the worker runs is kept.
  int idle = kScanIdle;
  if (!state_.compare_exchange_strong(idle, kScanScanning)) return false;
  const bool started = StartWork([this, targets = std::move(targets), loadEngine](std::stop_token stop) {
    if (loadEngine) LoadEngine(stop);
    Scan(targets, stop);
  });
  if (!started) state_ = kScanIdle;
  return started;
}

bool CVirusScanSession::StartWork(std::function<void(std::stop_token)> work) {
  // Called with the state just taken from idle: the last job's work is over, and it may only still
  // be returning from its last report. That return is waited for, never a job at work.
  worker_.Join();
  return worker_.Start(std::move(work));
}

void CVirusScanSession::LoadEngine(std::stop_token stop) {
  sink_.Phase(IDS_VIRUS_LOADING_DATABASE, {});
  LoadReports reports(sink_, std::move(stop));
  engine_ = LoadVirusEngine(installDir_, limits_, &reports, &loadReport_);
}

bool CVirusScanSession::OpenHistory() {
  startError_.clear();
  CloseHistory();
  try {
    // A scan adds a row or a few: they go to the history's journal instead of a new history file.
    history_ = std::make_unique<common::CProtectedDB>(VirusHistoryPath(installDir_), true, true, std::nullopt,
                                                      common::CProtectedDB::WriteBackForm::Journal);
    cache_.Load(history_->Database());
  } catch (const CppSQLite3Exception& error) {
    startError_ = error.Message();
  } catch (const std::exception& error) {
    startError_ = error.what();
  }
  if (startError_.empty()) return true;
  // Nothing was changed: the file keeps its content (a missing one stays missing).
  cache_.Release();
  if (history_) history_->Discard();
  history_.reset();
  return false;
}

void CVirusScanSession::Scan(const std::vector<std::string>& targets, std::stop_token stop) {
  ScanSummary summary;
  if (!engine_.IsBuilt() && !stop.stop_requested()) {
    // Without signatures every file would be called clean, cached so and the scan recorded as
    // completed: nothing is scanned and nothing written.
    summary.started = false;
    summary.error = "no signatures: " + loadReport_.error;
    sink_.Phase(0, {});
    sink_.ShowMessage(IDS_VIRUS_NO_SIGNATURES, common::MB_ICONERROR);
  } else if (OpenHistory()) {
    CVirusScanRun run({engine_, cache_, history_->Database(), results_, sink_, installDir_, options_, scanWorkers_});
    summary = run.Run(targets, stop);
    WriteBackHistory(summary);
  } else {
    // No scan, and nothing to say: the loading text goes.
    summary.started = false;
    summary.error = startError_;
    sink_.Phase(0, {});
  }
  summary_ = summary;
  state_ = kScanIdle;
  sink_.Finished(summary);
}

void CVirusScanSession::WriteBackHistory(ScanSummary& summary) {
  // The history row and the cache rows reach the protected file now, not when the window closes,
  // so that a scan that could not record itself says so.
  cache_.Release();  // the connection closes for the write-back
  try {
    history_->Save(true);
    historyWrittenBack_ = true;
    return;
  } catch (const CppSQLite3Exception& error) {
    summary.error = "scan history not written back: " + std::string(error.Message());
  } catch (const std::exception& error) {
    summary.error = "scan history not written back: " + std::string(error.what());
  }
  summary.historyWritten = false;
  sink_.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  // The rows wait in the pending copy that the next opening takes up; this one does at once, so
  // the listed files can still be treated.
  OpenHistory();
}

void CVirusScanSession::StopOrTreat() {
  if (State() == kScanScanning) {
    worker_.RequestStop();
    return;
  }
  // Idle after no scan (the history could not be opened): there is nothing to treat.
  if (State() == kScanIdle && !history_) {
    sink_.ShowMessage(IDS_VIRUS_NOTHING_TO_TREAT, common::MB_ICONINFORMATION);
    return;
  }
  if (!BeginTreatment(results_, state_, sink_)) return;
  if (!StartWork([this](std::stop_token) { Treat(); })) state_ = kScanIdle;
}

void CVirusScanSession::Treat() {
  // The rows go to the protected file before the files they list are deleted, not only when the
  // window closes: files in the quarantine stay listed whatever happens to this program later.
  bool writeBackFailed = false;
  // The rows of files taken into the quarantine go into the history file itself, not its journal:
  // they are what gives the files back, to any program that reads the file.
  history_->SetWriteBackForm(common::CProtectedDB::WriteBackForm::Whole);
  const HistoryWriteBack toFile = WriteBackOf(*history_);
  TreatCheckedRows(results_, history_->Database(), installDir_, sink_, [&] {
    historyWrittenBack_ = toFile();
    writeBackFailed = writeBackFailed || !historyWrittenBack_;
    return historyWrittenBack_;
  });
  // A failed write-back closed the database; it is opened again so that the listed files can
  // still be treated.
  if (writeBackFailed) OpenHistory();
  // Idle only once the rows are written: the window may close (and close the database) from then on.
  state_ = kScanIdle;
  sink_.TreatmentFinished();
}

bool CVirusScanSession::Cancel() {
  if (State() == kScanIdle) return true;
  worker_.RequestStop();
  return false;
}

int CVirusScanSession::State() const {
  const int state = state_.load();
  return state != kScanIdle && worker_.StopRequested() ? kScanStopRequested : state;
}

}  // namespace virus
