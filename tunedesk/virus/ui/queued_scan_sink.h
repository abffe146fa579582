#pragma once
// The scan session's reports carried to a window's thread: the job kit's queued adapter with the
// scan's own extra reports queued too. Message boxes are shown by the window; the worker does not
// wait for them (each of its boxes has an OK button only).
#include "common/jobs_ui/queued_progress_sink.h"
#include "common/message_box.h"
#include "tunedesk/virus/scan_sink.h"

namespace virus {

class QueuedScanSink final
    : public common::QueuedProgressSink<VirusScanResult, ScanSummary, ScanCounters, VirusScanSink> {
 public:
  using QueuedProgressSink::QueuedProgressSink;

  int ShowMessage(int textId, unsigned style) override {
    Queue([this, textId, style] { Target().ShowMessage(textId, style); });
    return common::IDOK;
  }
  void TreatmentFinished() override {
    Queue([this] { Target().TreatmentFinished(); });
  }
  void UnknownKind(const SignatureRow& row) override {
    Queue([this, row] { Target().UnknownKind(row); });
  }
  void RowRejected(const SignatureRow& row, SignatureKind kind) override {
    Queue([this, row, kind] { Target().RowRejected(row, kind); });
  }
  // The session answers this from its own stop request; nothing to ask the window.
  bool LoadingCancelled() override { return false; }
};

}  // namespace virus
