#pragma once
// What the spyware windows hold besides their controls: the engine's work on one worker each,
// behind an interface, so a window test can script the reports a window receives.
//
//   spyware window   message 5024      Start(mode)     the backups made ready, then the scan or import
//                    command 1027      Stop()
//                    command 1137      StartRemoval(tree)
//   history window   message 6024      StartLoad()
//                    command 1006      StartRestore(groups)
//
// The sinks are called on the worker; a window hands in the job kit's queued adapters around its
// own. Destroying a session asks its job to stop and waits for it.
#include <memory>
#include <string>
#include <vector>

#include "tunedesk/spyware/spyware.h"

namespace spyware {

enum class RepairMode {
  Scan,    // look for the databases' programs on the machine
  Import,  // read the results of a scheduled run
};

class RepairSession {
 public:
  virtual ~RepairSession() = default;
  // Each job starts once the one before has reported Finished (the window knows it has); false when
  // nothing was started.
  virtual bool Start(RepairMode mode, DetectionSink& sink) = 0;
  virtual bool StartRemoval(HitTree tree, RemovalSink& sink) = 0;
  // Asks the job to stop: a detection ends with -1, a removal between two traces.
  virtual void Stop() = 0;
  virtual bool Busy() const = 0;
};

// The history load reports the groups as its summary.
using HistoryLoadSink = common::ProgressSink<HistoryGroup, std::vector<HistoryGroup>>;

class HistorySession {
 public:
  virtual ~HistorySession() = default;
  virtual bool StartLoad(HistoryLoadSink& sink) = 0;
  virtual bool StartRestore(std::vector<HistoryGroup> groups, RestoreSink& sink) = 0;
  virtual void Stop() = 0;
  virtual bool Busy() const = 0;
};

// The sessions over the engine, for the installation at installDir.
std::unique_ptr<RepairSession> MakeRepairSession(std::string installDir);
std::unique_ptr<HistorySession> MakeHistorySession(std::string installDir);

}  // namespace spyware
