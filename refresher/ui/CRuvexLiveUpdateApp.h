#pragma once
// The live updater program: one instance at a time (the mutex "teskar update program___"), the
// language module of the InstallDir named on the command line, env.conf, the update window, and
// after the window the modules that were in use, then the agent started again.
#include <optional>
#include <string>
#include <vector>

#include "refresher/update/update.h"

namespace refresher {

class CRuvexLiveUpdateApp {
 public:
  static constexpr const char* kMutexName = "teskar update program___";
  static constexpr const char* kEnvConfigName = "env.conf";
  static constexpr int kAnotherInstanceExitCode = 1;

  // What happened after the window, for tests and the curious.
  struct Outcome {
    int exitCode = 0;
    std::optional<update::UpdateSummary> summary;  // set when the run finished
    std::optional<update::DeferredOutcome> deferred;
    bool agentRestarted = false;
  };

  // arguments[0]: the program's path; arguments[1]: InstallDir (quotes already removed). Without
  // it InstallDir is the program's own folder.
  Outcome Run(const std::vector<std::string>& arguments);

 private:
  Outcome RunWithResources(const std::string& installDir);
};

}  // namespace refresher
