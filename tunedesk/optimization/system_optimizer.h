#pragma once
// CSystemOptimizer: one optimization run of the machine, and the restore of the machine to the state
// before its oldest recorded run.
//
// A run has four phases, each with its share of the progress bar and its phase label: a restorable
// backup (0-20: the registry keys of OptimizeRegistryInfo and every service's start type, protected
// into InstallDir\SystemBackup, plus whole-root exports at the first run), the registry phase (20-45,
// which walks the rules and changes nothing), the service phase (50-70, start types by rule) and the
// clean-ups (70-100: temporary folder, recycle bin, startup programs, prefetch files). Every run is
// recorded in OptimizeRunInfo of db\TeskarunOpti.xdb; a finished run writes the result page
// ProgressPage\05.htm from ProgressPage\result_base.htm.
//
// The engine runs on a worker: it reports through its sink and stops at the next item when its stop
// token is set. A run never changes the machine without a recorded backup: when a backup cannot be
// written or recorded, the run stops before the service phase.
#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/jobs/job.h"

class CEnvConfig;

namespace common {
class CProtectedDB;
}

namespace optimization {

// The run record a page builds.
struct OptimizeRunRecord {
  int mode = 1;             // the service rule set (Category), stored as Mode
  std::string stepText;     // A: "0"/"1" per clean-up step, indices 1 to 10 used
  std::string serviceText;  // B: "0"/"1"; indices 1, 2, 5, 6 and the last character used
};

// One report of the engine: kind (ReportKind of optimization_ids.h), the progress bar's new value
// (kProgressUnchanged: leave it) and a numbered text (0: none).
struct OptimizerReport {
  int kind = 0;
  int progress = -1;
  int textId = 0;
};

// The counts behind the result page.
struct OptimizerCounters {
  int automaticBefore = 0;       // services on automatic start before the run
  int automaticRecommended = 0;  // rules recommending automatic start
  int demandBefore = 0;
  int demandRecommended = 0;
  int startupFound = 0;
  int startupLeft = 0;
};

struct OptimizerSummary {
  int result = 1;          // 0: completed; 1: cancelled or stopped
  bool cancelled = false;  // the cancel flag as the run or restore left it
  int runId = 0;
  OptimizerCounters counters;
  double before = 0;
  double after = 0;
  // Why nothing at all was done (the registry cannot be written now, as while a wineserver holds
  // it), in the user's words; the run or restore then counts as cancelled.
  std::string refusal;
};

// What the engine tells its window: reports, progress pages and message boxes (shown by the window;
// the engine does not wait for them).
class OptimizerSink : public common::ProgressSink<OptimizerReport, OptimizerSummary> {
 public:
  virtual void Report(const OptimizerReport& report) {}
  // Navigate the progress view to ProgressPage\NN.htm.
  virtual void ShowPage(int page) {}
  virtual void ShowMessage(int textId, int captionId) {}
};

struct OptimizerOptions {
  // The pauses that let a person follow the phases (150 ms per registry rule, 500 ms per chosen step).
  bool pauses = true;
  // The local time of a run's backup; std::time when empty.
  std::function<std::time_t()> clock;
};

// The result page's scores and its twelve numbers, in order.
struct ResultScores {
  double before = 0;
  double after = 0;
  double ratio = 1;  // after / before
  std::array<int, 12> arguments{};
};
ResultScores ComputeResultScores(const OptimizerCounters& counters);
// The page text: each "%d" (or "%i", "%u", with flags and a width) of the template takes the next
// number, "%%" gives "%"; any other "%" sequence, and any beyond the twelfth number, is copied as
// written. The template is the installation's file, but it is read as text, never as a format.
std::string FillResultPage(const std::string& pageTemplate, const std::array<int, 12>& arguments);

// The start type a service gets in a run (rules in order; names compared without regard to case).
int ChooseStartType(const std::string& serviceName, int recommended, const std::string& serviceText);

// Backup file names of a run at the given moment (local time): "SysRegBackup_%Y_%m_%d_%H_%M_%S.reg",
// "SysSvcBackup_....dat", and the RunTime text "%Y-%m-%d %H:%M:%S".
struct BackupNames {
  std::string registryFile;
  std::string serviceFile;
  std::string runTime;
};
BackupNames BackupNamesAt(std::time_t moment);

class CSystemOptimizer {
 public:
  CSystemOptimizer(std::string installDir, CEnvConfig* config, OptimizerOptions options = {});
  ~CSystemOptimizer();
  CSystemOptimizer(const CSystemOptimizer&) = delete;
  CSystemOptimizer& operator=(const CSystemOptimizer&) = delete;

  // One optimization: 0 when completed, 1 when cancelled, stopped or refused (the registry cannot be
  // written now: nothing is backed up or changed). The sink's Finished call carries the summary.
  int Run(const OptimizeRunRecord& record, std::stop_token stop, OptimizerSink& sink);
  // Puts the machine back to the state before the oldest recorded run: 0 when done, 1 when
  // stopped; the summary's cancelled flag says whether the restore set the cancel flag (nothing
  // recorded, a backup that cannot be read or imported, the registry cannot be written now) or was
  // stopped.
  OptimizerSummary Restore(std::stop_token stop, OptimizerSink& sink);

  const OptimizerSummary& Summary() const { return summary_; }
  // The numbered texts logged by the last run or restore, in order (kind 4 reports).
  const std::vector<int>& LogTexts() const { return log_; }

  std::string DatabasePath() const;
  std::string BackupFolder() const;
  std::string RegistryEditorPath() const;
  std::string ProgressPagePath(int page) const;

  // Service helpers: the start type (-1 when it cannot be read); set one (non-zero on success, -1
  // on failure).
  static int QueryStartType(const std::string& serviceName);
  static int SetStartType(const std::string& serviceName, int startType);
  // Starts "program arguments" and waits for it without limit: its exit code, kNotStarted when it
  // could not be started.
  static constexpr int kNotStarted = -1;
  static int RunAndWait(const std::string& program, const std::string& arguments);
  // 1 95, 2 98, 3 Me, 4 NT 4 or older, 5 2000, 6 XP and later, -1 unknown.
  static int OperatingSystemGeneration();

 private:
  bool OpenDatabase();
  void CloseDatabase(bool writeBack);
  // The registry editor starts and imports an empty export file in the working folder with exit code 0.
  bool RegistryEditorImports(const std::string& workingFolder) const;
  static void DeleteRuleKeys(const std::vector<std::pair<std::string, std::string>>& keys);
  bool CancelCheck();
  void Report(int kind, int progress, int textId);
  void Log(int textId) { Report(4, -1, textId); }
  void Progress(int value) { Report(5, value, 0); }
  void Pause(int milliseconds);
  void DatabaseError();

  int BackupPhase(int from, int to);
  int RegistryPhase(int from, int to);
  int ServicePhase(int from, int to);
  int CleanupPhase(int from, int to);
  void WriteResultPage();
  void MakeWholeRootExports();
  bool BackUpRegistryRules(const std::string& clearText, int from, int to);
  int BackUpServices(const std::string& clearText, int from, int to);
  BackupNames FreshBackupNames();
  char StepAt(size_t index) const;

  std::string installDir_;
  CEnvConfig* config_;
  OptimizerOptions options_;
  std::unique_ptr<common::CProtectedDB> database_;
  bool databaseOpen_ = false;
  // The current run or restore.
  OptimizeRunRecord record_;
  std::stop_token stop_;
  OptimizerSink* sink_ = nullptr;
  bool cancelled_ = false;
  int runId_ = 0;
  OptimizerCounters counters_;
  OptimizerSummary summary_;
  std::vector<int> log_;
};

}  // namespace optimization
