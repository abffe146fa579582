/*
 * Runs the optimizer's pass and undoes it. Run refuses at once while the registry cannot be
 * written; otherwise it opens the protected database and runs four phases in order (backup,
 * registry rules, services, clean-ups), each on its own slice of the progress bar, and a phase
 * that returns non-zero stops the rest. The backup phase stores the registry rule keys and every
 * service's start type as protected files in SystemBackup, then records the run before anything is
 * changed. Restore takes the oldest run record, re-imports its rule keys, sets the saved start
 * types, puts startup programs back and imports the whole-root exports. Both Run and Restore reset
 * the per-call state (record_, stop_, cancelled_, runId_, counters_, summary_, log_), and sink_
 * points at the caller's sink only while a call lasts.
 */
#include "tunedesk/optimization/system_optimizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "common/env_config/EnvConfig.h"
#include "common/jobs/pause.h"
#include "common/protected_db/protected_db.h"
#include "common/protected_db/protected_file.h"
#include "common/protected_db/working_folders.h"
#include "common/registry/registry_export_file.h"
#include "common/registry/registry_value.h"
#include "common/registry/registry_wrapper.h"
#include "common/registry/well_known_keys.h"
#include "common/system/windows_version.h"
#include "platform/files.h"
#include "platform/machine_bounds.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/registry_import.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "platform/windows_path.h"
#include "tunedesk/optimization/optimization_ids.h"
#include "tunedesk/optimization/start_program.h"

namespace optimization {

namespace {

constexpr const char* kDatabaseFile = "db\\TeskarunOpti.xdb";
constexpr const char* kSystemBackupFolder = "SystemBackup";
constexpr const char* kRegistryEditor = "regedit.exe";
constexpr const char* kRegistryBackupPrefix = "SysRegBackup_";
constexpr const char* kServiceBackupPrefix = "SysSvcBackup_";
constexpr const char* kRestoreWorkingFolder = "temp";
// During a restore the unprotected registry backup lives under this name in InstallDir\temp, while
// the service backup goes to the internet cache folder under its own name.
constexpr const char* kRestoreRegistryCopy = "szRegBackupFileTmpPath.gdb";
// Holds only the export header; importing it shows whether the registry editor starts and exits
// with 0 before any rule key is deleted.
constexpr const char* kRestoreImportTrial = "RegImportTrial.reg";
// The rule keys exported just before they are deleted, so that a failed import can put them back.
constexpr const char* kRestoreKeysBefore = "RegKeysBeforeRestore.reg";
constexpr const char* kExportHeader = "REGEDIT4";
constexpr const char* kResultPageName = "05.htm";
// A longer template is cut to this many bytes before it is filled.
constexpr size_t kLongestResultTemplate = 16384;
// Every .pf file in the Windows Prefetch folder goes, except those whose names begin with
// kBootPrefetchPrefix (compared without regard to case).
constexpr const char* kPrefetchPattern = "Prefetch\\*.pf";
constexpr const char* kBootPrefetchPrefix = "ntosboot";

// Whole-root exports: made in this order at the first run, imported in the other order by a restore.
constexpr const char* kExportedRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                          "HKEY_CURRENT_CONFIG"};
// Progress during the restore follows this order: the five roots map to the progress values 96 to
// 100.
constexpr const char* kImportedRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                          "HKEY_CURRENT_CONFIG", "HKEY_USERS"};
// The first run is recognised by this file in SystemBackup: while it is missing or is a folder,
// all five roots are exported again.
constexpr const char* kFirstRunMarker = "HKEY_CLASSES_ROOT.REG";

constexpr const char* kCountRules = "select count(*) from OptimizeRegistryInfo;";
// One row per distinct key, so the backup exports each key once even when several rules name it;
// the registry phase and the restore walk every rule with kAllRules.
constexpr const char* kDistinctRuleKeys = "select * from OptimizeRegistryInfo group by Reg_KeyName;";
constexpr const char* kAllRules = "select * from OptimizeRegistryInfo;";
// The "?" is bound to the run record's mode, so only the services of that category are counted and
// changed.
constexpr const char* kCountServiceRules = "select count(*) from OptimizeServiceInfo where Category = ?;";
constexpr const char* kServiceRules = "select * from OptimizeServiceInfo where Category = ?;";
// A run is inserted with Status 1, and only an uncancelled run is later moved to Status 2 by
// kRunCompleted.
constexpr const char* kInsertRun =
    "insert into OptimizeRunInfo(RunTime, Mode, Status, RegBackupFileName, SvcBackupFileName) Values(?, ?, 1, ?, ?);";
constexpr const char* kLastRun = "select max(RunID) from OptimizeRunInfo;";
constexpr const char* kRunCompleted = "update OptimizeRunInfo set Status = 2 where RunID = ?";
// The restore uses the first row only, the lowest RunID, which holds the backups made before any
// run.
constexpr const char* kRunsOldestFirst = "select * from OptimizeRunInfo order by RunID asc;";

constexpr int kRegistryRulePauseMs = 150;
constexpr int kStepPauseMs = 500;
constexpr auto kFreshNameWait = std::chrono::milliseconds(100);
// Steps run from 0 to 11; steps 0 and 11 only move the progress bar.
constexpr int kCleanupSteps = 12;

// Start types of the service rules.
constexpr int kAutomatic = 2, kDemand = 3;

// strftime returns 0 when the text does not fit in 64 characters, which gives an empty string
// rather than a partial one.
std::string LocalTimeText(std::time_t moment, const char* format) {
  std::tm local{};
  localtime_r(&moment, &local);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// False for a missing path and for a folder, so a folder named like a marker or export is not
// taken for the file.
bool IsFile(const std::string& path) {
  const uint32_t attributes = platform::getFileAttributes(path);
  return attributes != platform::INVALID_FILE_ATTRIBUTES && !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

// A file name taken from the run record: a plain name in SystemBackup, never a path elsewhere.
bool IsPlainFileName(const std::string& name) {
  // Rejecting separators and the drive colon keeps the joined path inside SystemBackup; "." and
  // ".." would name the folder itself or its parent.
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

// Case is ignored, so "rasauto" matches "RasAuto".
bool NamedAnyOf(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return platform::equalsIgnoringCase(name, n); });
}

// Truncates toward zero: Between(20, 45, 0.5) is 20 + 12 (12.5 cut) = 32.
int Between(int from, int to, double share) { return from + static_cast<int>(share * (to - from)); }

// One line of a service backup: the name (which may hold blanks) and, after the last blank, its type.
bool SplitServiceLine(const std::string& line, std::string* name, int* startType) {
  // The last blank is the split, so "Remote Access 3" gives the name "Remote Access" and start
  // type 3.
  const size_t blank = line.rfind(' ');
  // A line with no blank, or one starting with a blank, has no name and is skipped.
  if (blank == std::string::npos || blank == 0) return false;
  char* end = nullptr;
  // A start type of -1 (recorded for a service that could not be queried) parses here, and
  // SetStartType then refuses it.
  const long value = std::strtol(line.c_str() + blank + 1, &end, 10);
  // No digits after the blank means no start type: the line is skipped.
  if (end == line.c_str() + blank + 1) return false;
  *name = line.substr(0, blank);
  *startType = static_cast<int>(value);
  return true;
}

}  // namespace

// Worked example: automaticBefore 20, demandBefore 10, startupFound 5, automaticRecommended 15,
// startupLeft 2, demandRecommended 12 give before 300-60-10-15 = 215 and after (100-15-2)*3-12 =
// 237, a ratio of about 1.10. The twelve arguments are then 100, 110, 20, 5, 5, 3, 55, 61, 40, 10,
// 10, 6.
ResultScores ComputeResultScores(const OptimizerCounters& c) {
  ResultScores scores;
  scores.before = 300.0 - 3.0 * c.automaticBefore - c.demandBefore - 3.0 * c.startupFound;
  scores.after = (100.0 - c.automaticRecommended - c.startupLeft) * 3.0 - c.demandRecommended;
  // After is never shown below before, so with a positive before the ratio is at least 1 and 61 /
  // f cannot divide by zero.
  if (scores.before > scores.after) scores.after = scores.before;
  const int x = std::max(0, c.automaticBefore - c.automaticRecommended);
  const int y = std::max(0, c.startupFound - c.startupLeft);
  // Twice the switched-off count, capped at 61, as the other bars are capped by std::min.
  const int z = 2 * y > 60 ? 61 : 2 * y;
  // A machine scored at zero or below has no ratio to show: it counts as unchanged.
  scores.ratio = scores.before > 0 ? scores.after / scores.before : 1.0;
  const double f = scores.ratio;
  scores.arguments = {100,
                      static_cast<int>(f * 100),
                      c.automaticBefore,
                      x,
                      c.startupFound,
                      y,
                      static_cast<int>(61 / f),
                      61,
                      std::min(2 * c.automaticBefore, 61),
                      std::min(2 * x, 61),
                      std::min(2 * c.startupFound, 61),
                      z};
  return scores;
}

// Fills a printf-style template with the twelve numbers in order: "%3d%%" with 100 as the next
// argument gives "100%". Only d, i and u take an argument, always formatted as d; any other
// conversion, or one met after all twelve are used, leaves the "%" as it stands and the characters
// after it are copied literally.
std::string FillResultPage(const std::string& pageTemplate, const std::array<int, 12>& arguments) {
  std::string page;
  size_t next = 0;
  for (size_t at = 0; at < pageTemplate.size(); ++at) {
    if (pageTemplate[at] != '%') {
      page += pageTemplate[at];
      continue;
    }
    if (at + 1 < pageTemplate.size() && pageTemplate[at + 1] == '%') {
      page += '%';
      ++at;
      continue;
    }
    // "%" flags width conversion: only integer conversions take a number.
    size_t end = at + 1;
    // Flags are accepted in any number; the width digits then stop once the spec reaches eight
    // characters including the "%".
    while (end < pageTemplate.size() && std::string_view("-+ #0").find(pageTemplate[end]) != std::string_view::npos)
      ++end;
    while (end < pageTemplate.size() && pageTemplate[end] >= '0' && pageTemplate[end] <= '9' && end - at < 8) ++end;
    // A "%" at the very end of the template has no conversion and is copied as it is.
    const char conversion = end < pageTemplate.size() ? pageTemplate[end] : '\0';
    if ((conversion == 'd' || conversion == 'i' || conversion == 'u') && next < arguments.size()) {
      const std::string spec = pageTemplate.substr(at, end - at) + 'd';
      char text[64];
      // snprintf returns the length it would have written, which can exceed the buffer for a wide
      // width.
      const int length = std::snprintf(text, sizeof text, spec.c_str(), arguments[next++]);
      // Clamped to what the buffer holds: a width of 100 yields 63 characters.
      if (length > 0) page.append(text, std::min<size_t>(static_cast<size_t>(length), sizeof text - 1));
      at = end;
    } else {
      page += '%';
    }
  }
  return page;
}

// The rules are tried in order and the first match wins; at() gives '\0' past the end, so a short
// service text meets no rule that tests a position, and only srservice still becomes automatic.
// Example: text "0100000" and "RasMan" match the first rule and give automatic (2); "RasAuto" with
// the same text gives demand (3).
int ChooseStartType(const std::string& name, int recommended, const std::string& serviceText) {
  const auto at = [&](size_t index) { return index < serviceText.size() ? serviceText[index] : '\0'; };
  const char last = serviceText.empty() ? '\0' : serviceText.back();
  if (at(1) == '1' && NamedAnyOf(name, {"RasAuto", "RasMan", "TapiSrv", "ProtectedStorage"}))
    return platform::equalsIgnoringCase(name, "RasAuto") ? kDemand : kAutomatic;
  if (at(2) == '1' && NamedAnyOf(name, {"WZCSVC", "DNSCACHE"})) return kAutomatic;
  if (at(5) == '1' && NamedAnyOf(name, {"stisvc"})) return kAutomatic;
  if (at(6) == '0' && NamedAnyOf(name, {"Themes"})) return kAutomatic;
  if (last == '1' && NamedAnyOf(name, {"ProtectedStorage"})) return kAutomatic;
  if (at(6) == '0' && NamedAnyOf(name, {"wuauserv", "BITS", "srservice", "ALG", "SharedAccess", "RasMan", "TapiSrv"}))
    return kAutomatic;
  if (NamedAnyOf(name, {"srservice"})) return kAutomatic;
  return recommended;
}

// Both file names and the run time come from one moment at one-second resolution; FreshBackupNames
// keeps two runs in the same second apart.
BackupNames BackupNamesAt(std::time_t moment) {
  const std::string stamp = LocalTimeText(moment, "%Y_%m_%d_%H_%M_%S");
  return {std::string(kRegistryBackupPrefix) + stamp + ".reg", std::string(kServiceBackupPrefix) + stamp + ".dat",
          LocalTimeText(moment, "%Y-%m-%d %H:%M:%S")};
}

CSystemOptimizer::CSystemOptimizer(std::string installDir, CEnvConfig* config, OptimizerOptions options)
    : installDir_(std::move(installDir)), config_(config), options_(std::move(options)) {
  // When the options bring no clock, the current time is used.
  if (!options_.clock) options_.clock = [] { return std::time(nullptr); };
}

CSystemOptimizer::~CSystemOptimizer() = default;

std::string CSystemOptimizer::DatabasePath() const { return platform::joinPath(installDir_, kDatabaseFile); }
std::string CSystemOptimizer::BackupFolder() const { return platform::joinPath(installDir_, kSystemBackupFolder); }
std::string CSystemOptimizer::RegistryEditorPath() const { return platform::joinPath(installDir_, kRegistryEditor); }
// Page 5 gives "05.htm" in the progress page folder.
std::string CSystemOptimizer::ProgressPagePath(int page) const {
  char name[16];
  std::snprintf(name, sizeof name, "%02d.htm", page);
  return platform::joinPath(platform::joinPath(installDir_, kProgressPageFolder), name);
}

// -1 when the service cannot be queried; that value reaches the service backup and is skipped at
// restore time.
int CSystemOptimizer::QueryStartType(const std::string& serviceName) {
  platform::ServiceConfig config;
  if (platform::queryServiceConfig(serviceName, &config) != platform::ERROR_SUCCESS) return -1;
  return static_cast<int>(config.startType);
}

// 1 on success, -1 otherwise; a negative start type is refused without calling the service
// manager.
int CSystemOptimizer::SetStartType(const std::string& serviceName, int startType) {
  if (startType < 0) return -1;
  return platform::changeServiceStartType(serviceName, static_cast<uint32_t>(startType)) == platform::ERROR_SUCCESS
             ? 1
             : -1;
}

// The program path is quoted and the arguments follow a blank; the wait has no time limit.
// kNotStarted covers both a process that did not start and one with no exit code.
int CSystemOptimizer::RunAndWait(const std::string& program, const std::string& arguments) {
  platform::StartResult started = platform::startProcess("\"" + program + "\" " + arguments);
  if (!started) return kNotStarted;
  started.process.waitForExit(-1);
  const std::optional<uint32_t> exitCode = started.process.exitCode();
  return exitCode ? static_cast<int>(*exitCode) : kNotStarted;
}

int CSystemOptimizer::OperatingSystemGeneration() { return common::WindowsVersionCode(); }

// ---- plumbing -----------------------------------------------------------------------------------------

bool CSystemOptimizer::OpenDatabase() {
  // Any earlier database is dropped first, so a failed open always leaves no database and
  // databaseOpen_ false.
  database_.reset();
  databaseOpen_ = false;
  try {
    database_ = std::make_unique<common::CProtectedDB>(DatabasePath(), true);
    // A database that could not be read is never written back, and every step on it fails.
    databaseOpen_ = database_->LastUnprotectOutcome() == common::UnprotectOutcome::Written;
    if (!databaseOpen_) database_->Discard();
  } catch (...) {
    database_.reset();
  }
  return databaseOpen_;
}

// Writes the working copy back only when asked and the database was opened properly; a failed save
// shows the database error, and every other case discards the copy.
void CSystemOptimizer::CloseDatabase(bool writeBack) {
  if (!database_) return;
  if (writeBack && databaseOpen_) {
    try {
      database_->Save(false);
    } catch (...) {
      DatabaseError();
    }
  } else {
    database_->Discard();
  }
  database_.reset();  // the working copy goes with it
  databaseOpen_ = false;
}

namespace {
CppSQLite3DB& Connection(std::unique_ptr<common::CProtectedDB>& database, bool open) {
  // The throw sends every database step of a phase into that phase's catch, so a database that did
  // not open is reported rather than used.
  if (!database || !open) throw std::runtime_error("the optimizer database is not open");
  return database->Database();
}
}  // namespace

// Sticky: once cancelled, every later check answers true and logs IDS_RUN_CANCELLED again.
bool CSystemOptimizer::CancelCheck() {
  if (!cancelled_ && !stop_.stop_requested()) return false;
  Log(IDS_RUN_CANCELLED);
  cancelled_ = true;
  return true;
}

void CSystemOptimizer::Report(int kind, int progress, int textId) {
  // Only log reports are kept in log_; between calls sink_ is null and reports are only logged.
  if (kind == kReportLog) log_.push_back(textId);
  if (sink_) sink_->Report({kind, progress, textId});
}

void CSystemOptimizer::Pause(int milliseconds) {
  // A stop ends the pause at once; the run notices the stop at its next item.
  if (options_.pauses) common::PauseUnlessStopped(std::chrono::milliseconds(milliseconds), stop_);
}

void CSystemOptimizer::DatabaseError() {
  if (sink_) sink_->ShowMessage(IDS_OPTIMIZE_DATABASE_ERROR, IDS_OPTIMIZE_CAPTION);
}

char CSystemOptimizer::StepAt(size_t index) const {
  // The exception is caught by Run, which treats the run as cancelled; the step text must be at
  // least eleven characters for steps 1 to 10.
  if (index >= record_.stepText.size())
    throw std::invalid_argument("the step text has no character " + std::to_string(index));
  return record_.stepText[index];
}

// ---- the run ------------------------------------------------------------------------------------------

int CSystemOptimizer::Run(const OptimizeRunRecord& record, std::stop_token stop, OptimizerSink& sink) {
  // Every field a run reports on is reset, so one optimizer object can run and restore repeatedly.
  record_ = record;
  stop_ = std::move(stop);
  sink_ = &sink;
  cancelled_ = false;
  runId_ = 0;
  counters_ = {};
  summary_ = {};
  log_.clear();

  // A wineserver would write its registry back over the run's changes while the run's record and
  // its clean-ups stayed: nothing is begun, not even the backup.
  summary_.refusal = platform::RegistryWriteRefusal();
  // A refused run returns 1 without opening the database, making a backup or recording anything.
  if (!summary_.refusal.empty()) {
    summary_.result = 1;
    summary_.cancelled = true;
    sink.Finished(summary_);
    sink_ = nullptr;
    return summary_.result;
  }
  // The result is not needed here: a database that did not open makes BackupPhase fail through
  // Connection and stops the run.
  OpenDatabase();
  try {
    // Short-circuit order: each phase starts only after the one before returned 0. Progress passes
    // 45 to 50 with no phase in that span.
    const bool completed = BackupPhase(0, 20) == 0 && RegistryPhase(20, 45) == 0 && ServicePhase(50, 70) == 0 &&
                           CleanupPhase(70, 100) == 0;
    // The result page is shown only for a run that reached the end of all four phases.
    if (completed) {
      WriteResultPage();
      sink.ShowPage(kPageResult);
    }
  } catch (const std::invalid_argument&) {
    cancelled_ = true;  // a step text too short for the steps it asks for
  }
  // Only an uncancelled run is marked with Status 2; a cancelled one keeps Status 1 if it was
  // recorded at all.
  if (!cancelled_) {
    try {
      Connection(database_, databaseOpen_).ExecuteUpdate(kRunCompleted, {runId_});
    } catch (...) {
      DatabaseError();
    }
  }
  // Writes the database back when it was opened properly, so the run record persists even for a
  // cancelled run.
  CloseDatabase(true);

  summary_.result = cancelled_ ? 1 : 0;
  summary_.cancelled = cancelled_;
  summary_.runId = runId_;
  summary_.counters = counters_;
  sink.Finished(summary_);
  sink_ = nullptr;
  return summary_.result;
}

BackupNames CSystemOptimizer::FreshBackupNames() {
  // Two runs within one second would name the same files: the second waits for names of its own, so
  // the first run's backup (the state before any run) is never overwritten.
  for (;;) {
    BackupNames names = BackupNamesAt(options_.clock());
    if (!platform::fileExists(platform::joinPath(BackupFolder(), names.registryFile)) &&
        !platform::fileExists(platform::joinPath(BackupFolder(), names.serviceFile)))
      return names;
    // A stop returns the clashing names at once instead of waiting further.
    if (stop_.stop_requested()) return names;
    std::this_thread::sleep_for(kFreshNameWait);
  }
}

void CSystemOptimizer::MakeWholeRootExports() {
  // Exit codes are not checked; each root lands in SystemBackup as <root>.REG, the names the
  // restore later imports.
  for (const char* root : kExportedRoots) {
    const std::string file = platform::joinPath(BackupFolder(), std::string(root) + ".REG");
    RunAndWait(RegistryEditorPath(), " /s /e \"" + file + "\" " + root);
  }
}

// Progress fills only the first half of the range, with the count of all rules as the denominator:
// from 0 to 20 with 10 rules, the fifth key gives Between(0, 20, 0.2) = 4. Keys that
// SplitRegistryPath cannot split are skipped; a failed export throws and is reported as an export
// failure.
bool CSystemOptimizer::BackUpRegistryRules(const std::string& clearText, int from, int to) {
  CppSQLite3DB& db = Connection(database_, databaseOpen_);
  const int count = db.ExecuteQuery(kCountRules).GetInt(0);
  // The export appends, so an old clear text of the same name must go first.
  platform::deleteFile(clearText);
  int index = 0;
  for (CppSQLite3Query rule = db.ExecuteQuery(kDistinctRuleKeys); !rule.IsEof(); rule.NextRow(), ++index) {
    if (CancelCheck()) return false;
    std::string rootName, subPath;
    if (SplitRegistryPath(rule.GetString("Reg_KeyName"), &rootName, &subPath) == 0 &&
        !AppendRegistryKeyExport(rootName, subPath, clearText))
      throw std::runtime_error("the registry backup cannot be written");
    if (count > 0) Progress(Between(from, to, index / (2.0 * count)));
  }
  // A machine without rules still gets an export file, so its restore has one to import.
  if (!platform::fileExists(clearText) && !platform::writeWholeFile(clearText, std::string(kExportHeader) + "\r\n"))
    throw std::runtime_error("the registry backup cannot be written");
  return true;
}

// 0 done, 1 stopped (cancelled, or the service manager cannot be opened).
int CSystemOptimizer::BackUpServices(const std::string& clearText, int from, int to) {
  std::string lines;
  int recorded = 0;
  if (OperatingSystemGeneration() >= 4) {
    std::vector<platform::ServiceStatusEntry> services;
    if (platform::enumServices(platform::SERVICE_WIN32, platform::SERVICE_STATE_ALL, &services) !=
        platform::ERROR_SUCCESS) {
      Log(IDS_SERVICE_MANAGER_FAILED);
      cancelled_ = true;
      return 1;
    }
    for (size_t index = 0; index < services.size(); ++index) {
      if (CancelCheck()) return 1;
      const std::string& name = services[index].name;
      // A name with a line break cannot be read back; no rule names such a service, so none is changed.
      if (name.find_first_of("\r\n") != std::string::npos) continue;
      lines += name + " " + std::to_string(QueryStartType(name)) + "\n";
      ++recorded;
      // Fills the second half of the backup range, after the registry rules' first half.
      Progress(Between(from, to, 0.5 + index / (2.0 * services.size())));
    }
    // The count is prepended after the loop because skipped names are not counted; the restore
    // reads only that many lines.
    lines = std::to_string(recorded) + "\n" + lines;
  }
  if (!platform::writeWholeFile(clearText, lines)) throw std::runtime_error("the service backup cannot be written");
  return 0;
}

int CSystemOptimizer::BackupPhase(int from, int to) {
  sink_->ShowPage(kPageBackup);
  Report(kReportLabel1, kProgressUnchanged, IDS_BACKUP_PHASE);
  // SystemBackup first: the whole-root exports of the first run are written into it.
  platform::createDirectory(BackupFolder());
  if (!IsFile(platform::joinPath(BackupFolder(), kFirstRunMarker))) MakeWholeRootExports();

  CRegTextValue originalWallpaper(std::string(common::keys::kControlPanelDesktop) + "\\OriginalWallpaper", "", false,
                                  platform::HKEY_CURRENT_USER);
  CRegTextValue wallpaper(std::string(common::keys::kControlPanelDesktop) + "\\Wallpaper", "", false,
                          platform::HKEY_CURRENT_USER);
  // The current wallpaper settings are saved into the configuration before the run changes
  // anything.
  if (config_) {
    config_->SetOriginalWallpaper(originalWallpaper.Current());
    config_->SetWallpaper(wallpaper.Current());
    config_->Save();
  }

  const BackupNames names = FreshBackupNames();
  // The clear texts are written in the internet cache folder; without one, the throw below ends
  // the phase with the export-failed message, or the database error while the database is not
  // open.
  const std::optional<std::string> cache = common::InternetCacheFolder();
  const std::string registryClear = cache ? common::JoinPath(*cache, names.registryFile) : std::string();
  const std::string serviceClear = cache ? common::JoinPath(*cache, names.serviceFile) : std::string();
  // Deletes both clear texts; their names are empty only when there was no cache folder, in which
  // case nothing was written.
  const auto dropClearTexts = [&] {
    if (registryClear.empty()) return;
    platform::deleteFile(registryClear);
    platform::deleteFile(serviceClear);
  };
  try {
    if (!cache) throw std::runtime_error("no folder for the clear-text backups");
    if (!BackUpRegistryRules(registryClear, from, to)) {
      dropClearTexts();
      return 1;
    }
    Log(IDS_REGISTRY_BACKUP_DONE);
    // Only the protected copy stays in SystemBackup; the clear text is deleted right after.
    if (!common::Protect(registryClear, platform::joinPath(BackupFolder(), names.registryFile)))
      throw std::runtime_error("the registry backup cannot be protected");
    platform::deleteFile(registryClear);

    if (BackUpServices(serviceClear, from, to) != 0) {
      dropClearTexts();
      return 1;
    }
    if (!common::Protect(serviceClear, platform::joinPath(BackupFolder(), names.serviceFile)))
      throw std::runtime_error("the service backup cannot be protected");
    platform::deleteFile(serviceClear);
  } catch (const CppSQLite3Exception&) {
    // Without the rules or the record there is no restorable backup: nothing is changed.
    dropClearTexts();
    DatabaseError();
    cancelled_ = true;
    return 1;
  } catch (const std::exception&) {
    dropClearTexts();
    if (!databaseOpen_)
      DatabaseError();
    else
      sink_->ShowMessage(IDS_EXPORT_FAILED, IDS_EXPORT_FAILED_CAPTION);
    cancelled_ = true;
    return 1;
  }

  try {
    // Stores the run time, the mode and both backup file names; the new record's RunID is read
    // back as the highest RunID.
    CppSQLite3DB& db = Connection(database_, databaseOpen_);
    db.ExecuteUpdate(kInsertRun, {names.runTime, record_.mode, names.registryFile, names.serviceFile});
    runId_ = db.ExecuteQuery(kLastRun).GetInt(0);
    // The record reaches the protected file before anything is changed, so a run that is ended
    // half-way (a crash, a kill) can still be restored.
    database_->Save(true);
  } catch (...) {
    DatabaseError();
    cancelled_ = true;
    return 1;
  }
  Log(IDS_RUN_RECORDED);
  Report(kReportLabel1, kProgressUnchanged, IDS_BACKUP_DONE);
  return 0;
}

// Changes nothing: it walks every rule with a pause and moves the bar, from 20 for the first of 50
// rules. A database error is shown but the phase still returns 0, so the run goes on.
int CSystemOptimizer::RegistryPhase(int from, int to) {
  sink_->ShowPage(kPageRegistry);
  Report(kReportLabel2, kProgressUnchanged, IDS_REGISTRY_PHASE);
  Log(IDS_REGISTRY_PHASE);
  try {
    CppSQLite3DB& db = Connection(database_, databaseOpen_);
    const int count = db.ExecuteQuery(kCountRules).GetInt(0);
    int index = 0;
    for (CppSQLite3Query rule = db.ExecuteQuery(kAllRules); !rule.IsEof(); rule.NextRow(), ++index) {
      if (CancelCheck()) return 1;
      // The keys are only walked here; a restore deletes and imports them again.
      std::string rootName, subPath;
      SplitRegistryPath(rule.GetString("Reg_KeyName"), &rootName, &subPath);
      const std::string valueName = rule.GetString("Reg_ValueName");
      Pause(kRegistryRulePauseMs);
      if (count > 0) Progress(Between(from, to, (index + 1.0) / count));
    }
  } catch (...) {
    DatabaseError();
  }
  Log(IDS_REGISTRY_PHASE_LOG_END);
  Report(kReportLabel2, kProgressUnchanged, IDS_REGISTRY_PHASE_DONE);
  return 0;
}

// Below generation 4 nothing is changed and the service counters stay 0. Each rule's current start
// type is read before it is set, so the "before" counters show the machine as it was; a failed
// SetStartType is not reported. A database error is shown and the run goes on.
int CSystemOptimizer::ServicePhase(int from, int to) {
  sink_->ShowPage(kPageServices);
  Report(kReportLabel2, kProgressUnchanged, IDS_SERVICE_PHASE);
  if (OperatingSystemGeneration() >= 4) {
    try {
      CppSQLite3DB& db = Connection(database_, databaseOpen_);
      const int count = db.ExecuteQuery(kCountServiceRules, {record_.mode}).GetInt(0);
      Log(IDS_SERVICE_PHASE_LOG_START);
      platform::RegistryBatch batch;  // every start type in one save of the hive
      int index = 0;
      for (CppSQLite3Query rule = db.ExecuteQuery(kServiceRules, {record_.mode}); !rule.IsEof();
           rule.NextRow(), ++index) {
        if (CancelCheck()) return 1;
        const std::string name = rule.GetString("ServiceName");
        const int current = QueryStartType(name);
        if (current == kDemand) ++counters_.demandBefore;
        if (current == kAutomatic) ++counters_.automaticBefore;
        const int recommended = rule.GetInt("RecommendStartup");
        if (recommended == kDemand) ++counters_.demandRecommended;
        if (recommended == kAutomatic) ++counters_.automaticRecommended;
        // The recommended start type can be overridden by the run's service text (see
        // ChooseStartType).
        SetStartType(name, ChooseStartType(name, recommended, record_.serviceText));
        if (count > 0) Progress(Between(from, to, (index + 1.0) / count));
      }
      Log(IDS_SERVICE_PHASE_LOG_END);
    } catch (...) {
      DatabaseError();
    }
  }
  Report(kReportLabel2, kProgressUnchanged, IDS_SERVICE_PHASE_DONE);
  return 0;
}

// Progress is set before each step: step 6 gives Between(70, 100, 0.5) = 85. Steps 1 to 7 only
// pause when their character is '1'; step 8 empties the temporary folder, step 9 the recycle bin,
// step 10 handles startup programs and prefetch files.
int CSystemOptimizer::CleanupPhase(int from, int to) {
  sink_->ShowPage(kPageCleanups);
  Report(kReportLabel3, kProgressUnchanged, IDS_CLEANUP_PHASE);
  Log(IDS_CLEANUP_PHASE_LOG_START);
  const int generation = OperatingSystemGeneration();
  for (int step = 0; step < kCleanupSteps; ++step) {
    if (CancelCheck()) return 1;
    Progress(Between(from, to, static_cast<double>(step) / kCleanupSteps));
    if (step >= 1 && step <= 7) {
      if (StepAt(step) == '1') Pause(kStepPauseMs);
    } else if (step == 8) {
      if (StepAt(8) != '1') continue;
      const std::string temporary = platform::getTempPath();
      const std::string folder = platform::withoutTrailingSeparator(temporary);
      // A temporary folder set to a drive's root or to the Windows folder is not one to empty, nor
      // one the registry places outside the machine (through Z:), where the host's files lie.
      const bool wholeDrive = folder.size() <= 3;  // "C:\"
      if (temporary.empty() || wholeDrive || platform::equalsIgnoringCase(folder, platform::windowsDirectory()) ||
          !platform::MachineBounds::current().ownsFolder(folder)) {
        Log(IDS_NO_TEMP_FOLDER);
        continue;
      }
      const std::vector<platform::FindData> entries = platform::findFiles(platform::joinPath(folder, "*.*"));
      if (entries.empty()) Log(IDS_TEMP_FOLDER_EMPTY);
      for (const platform::FindData& entry : entries) {
        // Names beginning with a dot are skipped, which covers "." and ".." as well as any other
        // such entry.
        if (entry.name.empty() || entry.name[0] == '.') continue;
        if (CancelCheck()) return 1;
        // Each entry goes permanently, not to the recycle bin; the stop is checked before every
        // deletion.
        platform::shellDelete(platform::joinPath(folder, entry.name), platform::ShellDelete::Permanently);
      }
      Log(IDS_TEMP_FOLDER_EMPTIED);
    } else if (step == 9) {
      if (StepAt(9) != '1') continue;
      Log(platform::emptyRecycleBin() == platform::ERROR_SUCCESS ? IDS_RECYCLE_BIN_EMPTIED
                                                                 : IDS_RECYCLE_BIN_NOT_EMPTIED);
    } else if (step == 10) {
      // StepAt(10) is always evaluated, so a step text too short throws even where the generation
      // would skip the startup programs. Their counts feed the result scores.
      if (StepAt(10) == '1' && (generation == 5 || generation == 6)) {
        CStartProgram startup(installDir_);
        int found = 0, switchedOff = 0;
        startup.Optimize(&found, &switchedOff);
        counters_.startupFound = found;
        counters_.startupLeft = found - switchedOff;
        Log(IDS_STARTUP_OPTIMIZED);
      }
      // Prefetch files are deleted on generation 6 whatever the step text says.
      if (generation == 6) {
        const std::string windows = platform::windowsDirectory();
        for (const platform::FindData& entry : platform::findFiles(platform::joinPath(windows, kPrefetchPattern))) {
          if (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) continue;
          if (platform::startsWithIgnoringCase(entry.name, kBootPrefetchPrefix)) continue;
          platform::deleteFile(platform::joinPath(platform::joinPath(windows, "Prefetch"), entry.name));
        }
      }
    }
  }
  Log(IDS_CLEANUP_PHASE_LOG_END);
  Report(kReportLabel3, kProgressUnchanged, IDS_CLEANUP_PHASE_DONE);
  return 0;
}

void CSystemOptimizer::WriteResultPage() {
  // The scores reach the summary even when no template is found and no page is written.
  const ResultScores scores = ComputeResultScores(counters_);
  summary_.before = scores.before;
  summary_.after = scores.after;
  std::optional<std::string> pageTemplate = platform::readWholeFile(
      platform::joinPath(platform::joinPath(installDir_, kProgressPageFolder), kResultTemplateName));
  if (!pageTemplate) return;
  if (pageTemplate->size() > kLongestResultTemplate) pageTemplate->resize(kLongestResultTemplate);
  platform::writeWholeFile(ProgressPagePath(kPageResult), FillResultPage(*pageTemplate, scores.arguments));
}

// ---- the restore --------------------------------------------------------------------------------------

bool CSystemOptimizer::RegistryEditorImports(const std::string& workingFolder) const {
  const std::string trial = platform::joinPath(workingFolder, kRestoreImportTrial);
  if (!platform::writeWholeFile(trial, std::string(kExportHeader) + "\r\n")) return false;
  const bool imported = RunAndWait(RegistryEditorPath(), "/s \"" + trial + "\"") == 0;
  platform::deleteFile(trial);
  return imported;
}

void CSystemOptimizer::DeleteRuleKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
  for (const auto& [rootName, subPath] : keys) {
    // Only keys that open are deleted, so a rule naming a missing key is passed over.
    CRegistryWrapper key;
    if (key.OpenKey(RootKeyFromName(rootName), subPath)) key.DeleteKey(RootKeyFromName(rootName), subPath);
  }
}

OptimizerSummary CSystemOptimizer::Restore(std::stop_token stop, OptimizerSink& sink) {
  stop_ = std::move(stop);
  sink_ = &sink;
  cancelled_ = false;
  runId_ = 0;
  summary_ = {};
  log_.clear();

  std::string registryClear, serviceClear;
  // Deletes any clear copy still on disk and discards the database working copy, then reports once
  // to the sink; every path out of the restore goes through here.
  const auto finish = [&](bool stopped) {
    if (!registryClear.empty()) platform::deleteFile(registryClear);
    if (!serviceClear.empty()) platform::deleteFile(serviceClear);
    CloseDatabase(false);  // the restore changes nothing in the database
    summary_.result = stopped || cancelled_ ? 1 : 0;
    summary_.cancelled = cancelled_;
    summary_.runId = runId_;
    sink.Finished(summary_);
    sink_ = nullptr;
    return summary_;
  };
  // A zero text id refuses without a message, as for the wineserver refusal and unreadable
  // backups.
  const auto refuse = [&](int textId) {
    if (textId) sink.ShowMessage(textId, IDS_OPTIMIZE_CAPTION);
    cancelled_ = true;
    return finish(true);
  };

  // Keys imported and start types set beside a registry that a wineserver then writes back would
  // leave the machine half restored: nothing is begun.
  summary_.refusal = platform::RegistryWriteRefusal();
  if (!summary_.refusal.empty()) return refuse(0);
  OpenDatabase();
  std::string registryBackup, serviceBackup;
  try {
    CppSQLite3Query oldest = Connection(database_, databaseOpen_).ExecuteQuery(kRunsOldestFirst);
    // A database without run records has nothing to restore.
    if (oldest.IsEof()) return refuse(IDS_NO_RUN_TO_RESTORE);
    runId_ = oldest.GetInt("RunID");
    registryBackup = oldest.GetString("RegBackupFileName");
    serviceBackup = oldest.GetString("SvcBackupFileName");
  } catch (...) {
    DatabaseError();
    return refuse(0);
  }

  // Both backups unprotected; a restore that cannot read them restores nothing, and says so.
  const std::optional<std::string> cache = common::InternetCacheFolder();
  // A record naming anything but a plain file name in SystemBackup is refused without a message.
  if (!IsPlainFileName(registryBackup) || !IsPlainFileName(serviceBackup) || !cache) return refuse(0);
  const std::string workingFolder = platform::joinPath(installDir_, kRestoreWorkingFolder);
  platform::createDirectory(workingFolder);
  registryClear = platform::joinPath(workingFolder, kRestoreRegistryCopy);
  serviceClear = common::JoinPath(*cache, serviceBackup);
  // Both backups must unprotect, or nothing is changed.
  if (!common::Unprotect(platform::joinPath(BackupFolder(), registryBackup), registryClear) ||
      !common::Unprotect(platform::joinPath(BackupFolder(), serviceBackup), serviceClear))
    return refuse(0);

  // The rule keys are deleted only once their import is sure to run: the export readable and the
  // registry editor seen to start and import (an empty export) without a fault. Their state just
  // before is kept, so that an import that fails after all puts back what was deleted.
  const std::optional<std::string> export_ = platform::readWholeFile(registryClear);
  // The export must begin with the REGEDIT4 header.
  if (!export_ || export_->rfind(kExportHeader, 0) != 0 || !RegistryEditorImports(workingFolder))
    return refuse(IDS_IMPORT_NOT_STARTED);
  // The last stop before anything is changed; after this, only the service loop checks for a stop.
  if (CancelCheck()) return finish(true);
  std::vector<std::pair<std::string, std::string>> ruleKeys;
  try {
    for (CppSQLite3Query rule = Connection(database_, databaseOpen_).ExecuteQuery(kAllRules); !rule.IsEof();
         rule.NextRow()) {
      std::string rootName, subPath;
      if (SplitRegistryPath(rule.GetString("Reg_KeyName"), &rootName, &subPath) == 0)
        ruleKeys.emplace_back(rootName, subPath);
    }
  } catch (...) {
    DatabaseError();
  }
  const std::string keysBefore = platform::joinPath(workingFolder, kRestoreKeysBefore);
  platform::deleteFile(keysBefore);
  // Any failed export of the current keys refuses before a single key is deleted, and the partial
  // file goes.
  for (const auto& [rootName, subPath] : ruleKeys) {
    if (!AppendRegistryKeyExport(rootName, subPath, keysBefore)) {
      platform::deleteFile(keysBefore);
      return refuse(IDS_IMPORT_NOT_STARTED);
    }
  }
  DeleteRuleKeys(ruleKeys);
  if (RunAndWait(RegistryEditorPath(), "/s \"" + registryClear + "\"") != 0) {
    // Whatever the failed import wrote goes, and the keys come back as they were.
    DeleteRuleKeys(ruleKeys);
    // With no rule keys no file may exist, and nothing is imported back.
    if (platform::fileExists(keysBefore))
      platform::ImportRegistryFile(platform::resolveWindowsPath(keysBefore).hostPath);
    platform::deleteFile(keysBefore);
    return refuse(IDS_IMPORT_NOT_STARTED);
  }
  platform::deleteFile(keysBefore);
  Progress(50);

  const int generation = OperatingSystemGeneration();
  // On generations 1 to 3 no services are restored: the bar jumps to 100 and back to 95.
  if (generation >= 1 && generation <= 3) {
    Progress(100);
    Progress(95);
  } else {
    const std::vector<std::string> lines = platform::textLines(platform::readWholeFile(serviceClear).value_or(""));
    // An empty or missing backup gives a count of 0 and no service is touched.
    const int count = lines.empty() ? 0 : static_cast<int>(std::strtod(lines.front().c_str(), nullptr));
    for (int index = 0; index < count && index + 1 < static_cast<int>(lines.size()); ++index) {
      if (CancelCheck()) return finish(true);
      std::string name;
      int startType = 0;
      if (SplitServiceLine(lines[index + 1], &name, &startType)) SetStartType(name, startType);
      Progress(Between(50, 95, static_cast<double>(index) / count));
    }
  }

  platform::deleteFile(registryClear);
  platform::deleteFile(serviceClear);
  // The names are cleared so finish does not try to delete the files a second time.
  registryClear.clear();
  serviceClear.clear();
  // The startup programs come back from their own backup store; a refusal or a missing
  // StartProg.Dat is not reported here.
  CStartProgram(installDir_).RestoreAll();

  int step = 0;
  for (const char* root : kImportedRoots) {
    // Each root sets 96 + step before and 95 + step after its import: HKEY_LOCAL_MACHINE, step 2,
    // gives 98 and then 97. A missing export is skipped and exit codes are not checked.
    Progress(96 + step);
    const std::string file = platform::joinPath(BackupFolder(), std::string(root) + ".REG");
    if (IsFile(file)) {
      RunAndWait(RegistryEditorPath(), "/s \"" + file + "\"");
      Progress(95 + step);
    }
    ++step;
  }
  Progress(100);
  // Reaching the end means success: result 0 unless a stop was seen along the way.
  return finish(false);
}

}  // namespace optimization
