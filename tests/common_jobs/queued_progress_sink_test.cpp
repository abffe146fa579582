// The job kit's window side: a sink's calls made on a worker arrive on the receiver's thread, in
// order, and are dropped when the receiver is gone; engines' own reports are queued the same way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/jobs_ui/queued_progress_sink.h"
#include "tests/support/qt_test_application.h"

namespace {

struct Row {
  std::string name;
};
struct Summary {
  int found = 0;
};

// A sink of an engine that has a report of its own beside the kit's.
class EngineSink : public common::ProgressSink<Row, Summary> {
 public:
  virtual void Warning(const std::string& text) {}
};

// What the window sees, with the thread each call came on.
class RecordingSink : public EngineSink {
 public:
  void Phase(int textId, const std::string& text) override { Record("phase " + std::to_string(textId) + " " + text); }
  void CurrentItem(const std::string& item) override { Record("item " + item); }
  void RowAdded(size_t index, const Row& row) override { Record("added " + std::to_string(index) + " " + row.name); }
  void RowChanged(size_t index, const Row& row) override {
    Record("changed " + std::to_string(index) + " " + row.name);
  }
  void CountersChanged(const common::JobCounters& c) override {
    Record("counters " + std::to_string(c.done) + "/" + std::to_string(c.total) + " " + std::to_string(c.found));
  }
  void Finished(const Summary& summary) override { Record("finished " + std::to_string(summary.found)); }
  void Warning(const std::string& text) override { Record("warning " + text); }

  std::vector<std::string> calls;
  bool allOnWindowThread = true;

 private:
  void Record(std::string call) {
    allOnWindowThread = allOnWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    calls.push_back(std::move(call));
  }
};

class QueuedEngineSink final : public common::QueuedProgressSink<Row, Summary, common::JobCounters, EngineSink> {
 public:
  using QueuedProgressSink::QueuedProgressSink;
  void Warning(const std::string& text) override {
    Queue([this, text] { Target().Warning(text); });
  }
};

void Report(EngineSink& sink) {
  sink.Phase(5282, "폴더 \"C:\\a b\"");
  sink.CurrentItem("C:\\a b\\줄\n바꿈.txt");
  sink.RowAdded(0, {"first"});
  sink.CountersChanged({.done = 1, .total = 2, .found = 1});
  sink.RowChanged(0, {"first, treated"});
  sink.Warning("disk almost full");
  sink.Finished({.found = 1});
}

TEST(QueuedProgressSink, CallsOfAWorkerArriveOnTheWindowThreadInOrder) {
  testsupport::QtTestApplication();
  QObject window;
  RecordingSink shown;
  QueuedEngineSink queued(&window, shown);
  std::thread worker([&] { Report(queued); });
  worker.join();
  EXPECT_TRUE(shown.calls.empty());  // nothing arrives before the window thread serves its events
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.calls, (std::vector<std::string>{"phase 5282 폴더 \"C:\\a b\"", "item C:\\a b\\줄\n바꿈.txt",
                                                   "added 0 first", "counters 1/2 1", "changed 0 first, treated",
                                                   "warning disk almost full", "finished 1"}));
  EXPECT_TRUE(shown.allOnWindowThread);
}

TEST(QueuedProgressSink, CallsQueuedForAWindowThatIsGoneAreDropped) {
  testsupport::QtTestApplication();
  RecordingSink shown;
  auto window = std::make_unique<QObject>();
  auto queued = std::make_unique<QueuedEngineSink>(window.get(), shown);
  std::thread worker([&] { Report(*queued); });
  worker.join();
  // The window goes with its sinks before serving its events, as a window closed mid-run does.
  queued.reset();
  window.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown.calls.empty());
}

}  // namespace
