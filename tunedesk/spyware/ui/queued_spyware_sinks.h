#pragma once
// The spyware engine's reports carried to a window's thread: the job kit's queued adapter, with the
// engine's own extra reports queued too.
#include "common/jobs_ui/queued_progress_sink.h"
#include "tunedesk/spyware/spyware.h"

namespace spyware {

class QueuedDetectionSink final
    : public common::QueuedProgressSink<ProgramResult, DetectionSummary, common::JobCounters, DetectionSink> {
 public:
  using QueuedProgressSink::QueuedProgressSink;
  void DatabaseError(const std::string& message) override {
    Queue([this, message] { Target().DatabaseError(message); });
  }
};

class QueuedRemovalSink final
    : public common::QueuedProgressSink<RemovalRow, RemovalSummary, common::JobCounters, RemovalSink> {
 public:
  using QueuedProgressSink::QueuedProgressSink;
  void Working(const std::string& program, const std::string& type) override {
    Queue([this, program, type] { Target().Working(program, type); });
  }
};

}  // namespace spyware
