#pragma once
// A sink between a real scan session and its window's sink: every report is passed on, and the
// worker is held at the report that one file's treatment begins, until the test lets it go. So a
// test sees the window busy at a known point of a real treatment.
#include <condition_variable>
#include <mutex>
#include <string>

#include "tests/virus_windows/window_fixture.h"
#include "tunedesk/virus/scan_sink.h"

namespace virus_tests {

class HeldTreatmentSink final : public virus::VirusScanSink {
 public:
  // atScan: the worker is held where the scan reaches the file instead (a regular file, so the scan
  // really opens it once let go).
  explicit HeldTreatmentSink(std::string fileName, bool atScan = false)
      : fileName_(std::move(fileName)), atScan_(atScan) {}
  ~HeldTreatmentSink() override { Release(); }

  // The window's sink, given to the session factory.
  void PassTo(virus::VirusScanSink& target) { target_ = &target; }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    releasedChanged_.notify_all();
  }

  void Phase(int textId, const std::string& text) override { target_->Phase(textId, text); }
  void CurrentItem(const std::string& item) override {
    target_->CurrentItem(item);
    if (atScan_ && item == fileName_) Hold();
  }
  void RowAdded(size_t index, const virus::VirusScanResult& row) override { target_->RowAdded(index, row); }
  void RowChanged(size_t index, const virus::VirusScanResult& row) override {
    target_->RowChanged(index, row);
    if (atScan_ || row.fileName != fileName_ || row.treatment != virus::TreatmentState::Treating) return;
    Hold();
  }
  void CountersChanged(const virus::ScanCounters& counters) override { target_->CountersChanged(counters); }
  void Finished(const virus::ScanSummary& summary) override { target_->Finished(summary); }
  int ShowMessage(int textId, unsigned style) override { return target_->ShowMessage(textId, style); }
  void TreatmentFinished() override { target_->TreatmentFinished(); }
  void UnknownKind(const virus::SignatureRow& row) override { target_->UnknownKind(row); }
  void RowRejected(const virus::SignatureRow& row, virus::SignatureKind kind) override {
    target_->RowRejected(row, kind);
  }
  bool LoadingCancelled() override { return target_->LoadingCancelled(); }

 private:
  void Hold() {
    std::unique_lock lock(mutex_);
    // Bounded only so that a failed test cannot hang; the test releases it.
    releasedChanged_.wait_for(lock, std::chrono::milliseconds(kWindowPatienceMs), [this] { return released_; });
  }

  std::string fileName_;
  bool atScan_ = false;
  virus::VirusScanSink* target_ = nullptr;
  std::mutex mutex_;
  std::condition_variable releasedChanged_;
  bool released_ = false;
};

// Lets the held worker go when the scope ends, before the window (declared earlier) waits for it.
class ReleaseAtEnd {
 public:
  explicit ReleaseAtEnd(HeldTreatmentSink& sink) : sink_(sink) {}
  ~ReleaseAtEnd() { sink_.Release(); }

 private:
  HeldTreatmentSink& sink_;
};

}  // namespace virus_tests
