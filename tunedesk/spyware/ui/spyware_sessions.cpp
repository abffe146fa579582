#include "tunedesk/spyware/ui/spyware_sessions.h"

#include <functional>

#include "common/jobs/job.h"

namespace spyware {

namespace {

// Starts a job once the one before has ended: that one has reported Finished already, so what is
// left of it is the return from its function.
bool StartAfterLast(common::JobWorker& worker, std::function<void(std::stop_token)> work) {
  worker.Join();
  return worker.Start(std::move(work));
}

class EngineRepairSession final : public RepairSession {
 public:
  explicit EngineRepairSession(std::string installDir) : installDir_(std::move(installDir)), engine_(installDir_) {}

  bool Start(RepairMode mode, DetectionSink& sink) override {
    return StartAfterLast(worker_, [this, mode, &sink](std::stop_token stop) {
      // The backups are made ready first, so a database that cannot be written is known before
      // anything is found; the removal says so when it needs them.
      PrepareBackupDatabase(installDir_);
      if (mode == RepairMode::Scan)
        engine_.Detect(stop, sink);
      else
        engine_.Import(stop, sink);
    });
  }
  bool StartRemoval(HitTree tree, RemovalSink& sink) override {
    return StartAfterLast(worker_, [this, tree = std::move(tree), &sink](std::stop_token stop) mutable {
      RemoveCheckedHits(tree, installDir_, stop, sink);
    });
  }
  void Stop() override { worker_.RequestStop(); }
  bool Busy() const override { return worker_.Running(); }

 private:
  std::string installDir_;
  CSpywareEngine engine_;
  common::JobWorker worker_;  // last: stopped and joined before the engine goes
};

class EngineHistorySession final : public HistorySession {
 public:
  explicit EngineHistorySession(std::string installDir) : installDir_(std::move(installDir)) {}

  bool StartLoad(HistoryLoadSink& sink) override {
    return StartAfterLast(worker_, [this, &sink](std::stop_token) { sink.Finished(LoadHistory(installDir_)); });
  }
  bool StartRestore(std::vector<HistoryGroup> groups, RestoreSink& sink) override {
    return StartAfterLast(worker_, [this, groups = std::move(groups), &sink](std::stop_token stop) {
      RestoreGroups(groups, installDir_, stop, sink);
    });
  }
  void Stop() override { worker_.RequestStop(); }
  bool Busy() const override { return worker_.Running(); }

 private:
  std::string installDir_;
  common::JobWorker worker_;
};

}  // namespace

std::unique_ptr<RepairSession> MakeRepairSession(std::string installDir) {
  return std::make_unique<EngineRepairSession>(std::move(installDir));
}

std::unique_ptr<HistorySession> MakeHistorySession(std::string installDir) {
  return std::make_unique<EngineHistorySession>(std::move(installDir));
}

}  // namespace spyware
