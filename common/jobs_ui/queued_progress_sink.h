#pragma once
// Carries an engine's progress-sink calls from its worker thread to a window's thread. The window
// implements the sink in its own terms (control ids, message numbers) and hands the engine a
// QueuedProgressSink wrapped around it: each call is copied and queued to the receiver's thread.
// Calls still queued when the receiver is destroyed are dropped, so a window may go while its
// worker ends.
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <string>

#include "common/jobs/job.h"

namespace common {

// Sink: the engine's sink class when it adds reports of its own to ProgressSink (a class derived
// from ProgressSink<Row, Summary, Counters>); the adapter then is one, and a derived adapter queues
// the extra calls with Queue and Target().
template <class Row, class Summary, class Counters = JobCounters, class Sink = ProgressSink<Row, Summary, Counters>>
class QueuedProgressSink : public Sink {
 public:
  // receiver: an object living on the window's thread whose lifetime covers target's.
  QueuedProgressSink(QObject* receiver, Sink& target) : receiver_(receiver), target_(target) {}

  void Phase(int textId, const std::string& text) override {
    Queue([this, textId, text] { target_.Phase(textId, text); });
  }
  void CurrentItem(const std::string& item) override {
    Queue([this, item] { target_.CurrentItem(item); });
  }
  void RowAdded(size_t index, const Row& row) override {
    Queue([this, index, row] { target_.RowAdded(index, row); });
  }
  void RowChanged(size_t index, const Row& row) override {
    Queue([this, index, row] { target_.RowChanged(index, row); });
  }
  void CountersChanged(const Counters& counters) override {
    Queue([this, counters] { target_.CountersChanged(counters); });
  }
  void Finished(const Summary& summary) override {
    Queue([this, summary] { target_.Finished(summary); });
  }

 protected:
  // Queues any further call of a derived adapter (an engine's extra reports).
  void Queue(std::function<void()> call) {
    QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
  }
  QObject* Receiver() const { return receiver_; }
  Sink& Target() const { return target_; }

 private:
  QObject* receiver_;
  Sink& target_;
};

}  // namespace common
