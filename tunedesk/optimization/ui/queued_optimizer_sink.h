#pragma once
// Carries the optimizer's reports from its worker to a window's thread: the sink calls of the job kit
// go through common::QueuedProgressSink, the optimizer's own reports (progress reports, pages,
// message boxes) are queued the same way. Calls still queued when the receiver goes are dropped.
#include <QObject>
#include <QPointer>

#include "common/jobs_ui/queued_progress_sink.h"
#include "tunedesk/optimization/optimization.h"

namespace optimization {

class QueuedOptimizerSink final : public OptimizerSink {
 public:
  // receiver: an object on the window's thread whose lifetime covers target's.
  QueuedOptimizerSink(QObject* receiver, OptimizerSink& target)
      : receiver_(receiver), target_(target), base_(receiver, target) {}

  void Finished(const OptimizerSummary& summary) override { base_.Finished(summary); }
  void Report(const OptimizerReport& report) override {
    Queue([this, report] { target_.Report(report); });
  }
  void ShowPage(int page) override {
    Queue([this, page] { target_.ShowPage(page); });
  }
  void ShowMessage(int textId, int captionId) override {
    Queue([this, textId, captionId] { target_.ShowMessage(textId, captionId); });
  }

 private:
  template <class Call>
  void Queue(Call call) {
    QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
  }

  QObject* receiver_;
  OptimizerSink& target_;
  common::QueuedProgressSink<OptimizerReport, OptimizerSummary> base_;
};

}  // namespace optimization
