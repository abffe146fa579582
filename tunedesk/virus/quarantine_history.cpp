#include "tunedesk/virus/quarantine_history.h"

#include "tunedesk/virus/scan_session.h"

namespace virus {

QuarantineHistorySession::QuarantineHistorySession(std::string installDir, HistorySink& sink)
    : installDir_(std::move(installDir)), sink_(sink) {}

QuarantineHistorySession::~QuarantineHistorySession() {
  worker_.StopAndJoin();
  database_.reset();
}

bool QuarantineHistorySession::Load() {
  return StartJob([this](std::stop_token) {
    Open();
    HistoryOutcome outcome;
    outcome.loaded = database_ != nullptr;
    if (database_) outcome.entries = LoadQuarantineHistory(database_->Database());
    busy_ = false;
    sink_.Finished(outcome);
  });
}

bool QuarantineHistorySession::StartJob(std::function<void(std::stop_token)> work) {
  bool idle = false;
  if (!busy_.compare_exchange_strong(idle, true)) return false;
  // The last job's work is over; it may still be returning from its report.
  worker_.Join();
  if (worker_.Start(std::move(work))) return true;
  busy_ = false;
  return false;
}

void QuarantineHistorySession::Open() {
  database_.reset();
  try {
    database_ = std::make_unique<common::CProtectedDB>(VirusHistoryPath(installDir_), true);
  } catch (const std::exception&) {
    // Without the database the list stays empty and nothing can be restored.
    return;
  }
  if (!database_->Database().HasTable("scan_history") || !database_->Database().HasTable("deleted_file")) {
    // Not the installation's database (or none at all): it is left as it was, not written back.
    database_->Discard();
    database_.reset();
  }
}

bool QuarantineHistorySession::Restore(std::vector<QuarantineEntry> entries) {
  // The database is read here only while no job runs: a job's writes come before its busy flag clears.
  if (busy_.load() || !database_) return false;
  return StartJob([this, entries = std::move(entries)](std::stop_token stop) mutable {
    bool writtenBack = true;
    const HistoryWriteBack toFile = WriteBackOf(*database_);
    RestoreQuarantined(entries, database_->Database(), stop, [&] { return writtenBack = toFile(); });
    // A failed write-back closed the database: it is read again, rows and copies as they are.
    if (!writtenBack) Open();
    HistoryOutcome outcome;
    outcome.job = HistoryOutcome::Job::Restore;
    outcome.loaded = true;
    for (const QuarantineEntry& entry : entries)
      if (entry.checked) outcome.notRestored.push_back(entry);
    outcome.entries = std::move(entries);
    busy_ = false;
    sink_.Finished(outcome);
  });
}

}  // namespace virus
