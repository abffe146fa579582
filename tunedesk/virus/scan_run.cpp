#include "tunedesk/virus/scan_run.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "common/message_box.h"
#include "common/system/process_api.h"
#include "platform/drives.h"
#include "platform/processes.h"
#include "platform/shell_folders.h"
#include "platform/walk_lookups.h"
#include "platform/windows_path.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

namespace {

constexpr const char* kDetectedFilePrefix = "Win32.";
// Executables with this in their path are scanned once per run, whatever number of processes run them.
constexpr const char* kSharedServiceHost = "SVCHOST.EXE";
constexpr std::uint32_t kInfectedProcessExitCode = 0xFFFFFFFFu;

std::string LocalTimeText(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string ElapsedText(std::chrono::steady_clock::duration elapsed) {
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// A chosen target as the walk spells it: no trailing separator ("C:\" walks as "C:").
std::string WalkSpelling(std::string target) {
  while (target.size() > 2 && (target.back() == '\\' || target.back() == '/')) target.pop_back();
  if (target.size() == 3 && target[1] == ':') target.pop_back();
  return target;
}

}  // namespace

CVirusScanRun::CVirusScanRun(const ScanRunContext& context)
    : context_(context), rules_(platform::windowsDirectory(), context.installDir) {}

std::vector<std::string> CVirusScanRun::LocalDriveRoots() {
  std::vector<std::string> roots;
  for (const std::string& root : platform::getLogicalDriveStrings()) {
    try {
      const uint32_t type = platform::getDriveType(root);
      if ((type == platform::DRIVE_FIXED || type == platform::DRIVE_REMOVABLE) && platform::directoryExists(root))
        roots.push_back(WalkSpelling(root));
    } catch (const std::exception&) {
      // A drive whose check fails is passed over.
    }
  }
  return roots;
}

ScanSummary CVirusScanRun::Run(const std::vector<std::string>& chosenTargets, std::stop_token stop) {
  stop_ = std::move(stop);
  context_.results.Clear();
  start_ = std::chrono::steady_clock::now();
  summary_ = {};
  counters_ = {};
  walkedFolders_.clear();
  reachedFiles_.clear();
  resolver_ = {};
  try {
    context_.sink.Phase(IDS_VIRUS_SCANNING_PROCESSES, {});
    ScanProcesses();
    context_.sink.Phase(IDS_VIRUS_SCANNING_FOLDERS, {});
    const std::vector<std::string> targets = (context_.options & kOptionDriveMode) ? LocalDriveRoots() : chosenTargets;
    // The walk stays on this thread; the files it finds are read by the workers.
    ScanWorkers workers(context_.engine, ScanWorkerCount(context_.workers), stop_);
    workers_ = &workers;
    struct Forget {
      ScanWorkers*& workers;
      ~Forget() { workers = nullptr; }
    } forget{workers_};
    for (const std::string& target : targets) {
      if (!Scanning()) break;
      context_.sink.Phase(0, target);
      WalkTarget(target);
    }
    workers.Finish();
    summary_.result = 2;
  } catch (const CppSQLite3Exception& error) {
    summary_.error = error.Message();
  } catch (const std::exception& error) {
    summary_.error = error.what();
  } catch (...) {
    summary_.error = "unexpected failure";
    context_.sink.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  }
  summary_.stopped = stop_.stop_requested();
  summary_.detections = context_.results.Count();
  EndCacheTransaction();
  WriteHistoryRow(summary_);

  context_.sink.ShowMessage(IDS_VIRUS_SCAN_DONE, common::MB_ICONINFORMATION);
  context_.sink.Phase(0, {});
  context_.sink.CurrentItem({});
  counters_.filesScanned = summary_.filesScanned;
  counters_.filesSkipped = summary_.filesSkipped;
  counters_.detections = summary_.detections;
  counters_.elapsed.clear();
  context_.sink.CountersChanged(counters_);
  return summary_;
}

void CVirusScanRun::ScanProcesses() {
  common::CProcessApi processApi;
  if (processApi.Init(common::ProcessInterface::ProcessStatus) == common::kProcessApiNone)
    throw std::runtime_error("papi.init error");
  std::vector<common::ProcessRecord> processes;
  processApi.ProcessesGet(&processes);
  std::set<std::string> scannedPaths;  // upper-cased
  const auto self = static_cast<std::uint32_t>(platform::currentProcessId());

  for (const common::ProcessRecord& process : processes) {
    if (!Scanning()) return;
    const std::string executable = platform::asciiUppered(process.exePath);
    bool executableClean = false;
    // The host's own programs and libraries are not the machine's: a false match there must never
    // end a process or reach the treatment.
    if (process.insideMachine && !scannedPaths.count(executable)) {
      ScanOutcome outcome;
      std::uint64_t size = 0;
      if (ScanPath(process.exePath, true, &outcome, &size)) {
        if (outcome.verdict == ScanVerdict::Infected) {
          AddResult(kDetectedFilePrefix + outcome.virusName, process.exePath, size);
          // The scan never ends the program that runs it.
          if (process.processId != self) {
            if (auto handle = common::ForceOpenProcess(process.processId, common::PROCESS_ALL_ACCESS))
              handle->terminate(kInfectedProcessExitCode);
          }
        } else {
          executableClean = true;
        }
        // Other executables are scanned again for every process that runs them.
        if (executable.find(kSharedServiceHost) != std::string::npos) scannedPaths.insert(executable);
      }
    }
    ShowElapsed();

    std::vector<common::ModuleRecord> modules;
    if (!processApi.ModulesGet(process.processId, &modules)) continue;  // ended meanwhile
    for (const common::ModuleRecord& module : modules) {
      if (!Scanning()) return;
      const std::string modulePath = platform::asciiUppered(module.exePath);
      if (!module.insideMachine || scannedPaths.count(modulePath)) continue;
      // The executable is the first module: found clean a moment ago, it needs no second scan.
      if (modulePath == executable && executableClean) {
        scannedPaths.insert(modulePath);
        continue;
      }
      ScanOutcome outcome;
      std::uint64_t size = 0;
      if (!ScanPath(module.exePath, true, &outcome, &size)) continue;
      if (outcome.verdict == ScanVerdict::Infected) {
        AddResult(outcome.virusName, module.exePath, size);
        common::TerminateProcessesUsingFile(module.exePath);
      }
      scannedPaths.insert(modulePath);
      ShowElapsed();
    }
  }
}

void CVirusScanRun::WalkTarget(const std::string& target) {
  const std::string path = WalkSpelling(target);
  const uint32_t attributes = platform::getFileAttributes(path);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) return;
  if (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
    platform::FileIdentity identity;
    const std::optional<std::string> folder = WalkedPath(path, &identity);
    if (folder && walkedFolders_.insert(identity).second) WalkFolder(*folder, identity);
    return;
  }
  // A single file: the only entry of its folder that matches its name.
  const std::string folder(platform::folderOf(path));
  if (folder.empty()) return;
  for (const platform::FindData& entry : platform::findFiles(path)) {
    if (!Scanning()) return;
    if (!(entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY)) ScanFolderEntry(folder, entry, true);
  }
}

void CVirusScanRun::WalkFolder(const std::string& folder, const platform::FileIdentity& identity) {
  const bool driveMode = context_.options & kOptionDriveMode;
  // Held open while its files are scanned: they are looked up and opened in it.
  const platform::WalkListing walked = platform::listFolderForWalk(resolver_, folder);
  const std::vector<platform::FindData>& listing = walked.entries;
  // Only a whole listing tells which files are gone: an empty one may be a folder that could not
  // be read.
  if (!listing.empty() || platform::lastError() == platform::ERROR_FILE_NOT_FOUND)
    context_.cache.ForgetGone(folder, listing);
  walking_.push_back({identity, &listing, 0});
  struct Leave {
    std::vector<WalkingFolder>& walking;
    ~Leave() { walking.pop_back(); }
  } leave{walking_};
  for (const platform::FindData& entry : listing) {
    if (!Scanning()) return;
    ShowElapsed();
    walking_.back().entry = static_cast<size_t>(&entry - listing.data());
    if (!(entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY)) {
      ScanFolderEntry(folder, entry, false, walked.folder);
      continue;
    }
    if (driveMode) continue;
    // A link whose target leaves its drive is listed as a reparse point and never entered.
    if (entry.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) continue;
    // A link inside the drive is walked where it leads, once: a link back up would walk forever.
    platform::FileIdentity identity;
    const std::optional<std::string> sub = WalkedPath(folder + "\\" + entry.name, &identity);
    if (!sub || walkedFolders_.count(identity)) continue;
    context_.sink.Phase(0, *sub);
    if (rules_.IsExcludedWindowsFolder(*sub) || rules_.IsInInstallDir(*sub)) continue;
    walkedFolders_.insert(identity);
    WalkFolder(*sub, identity);
  }
}

bool CVirusScanRun::PassedAlready(const std::string& path) {
  const std::optional<platform::ReachedFile> folder = resolver_.reach(platform::folderOf(path));
  if (!folder || !walkedFolders_.count(folder->identity)) return false;
  for (const WalkingFolder& walking : walking_) {
    if (walking.identity != folder->identity) continue;
    const std::string_view name = platform::leafName(path);
    for (size_t n = 0; n < walking.entry; ++n)
      if ((*walking.listing)[n].name == name) return true;
    return false;
  }
  return true;  // walked whole
}

std::optional<std::string> CVirusScanRun::WalkedPath(const std::string& path, platform::FileIdentity* identity) {
  const std::optional<platform::ReachedFile> reached = resolver_.reach(path);
  if (!reached) return std::nullopt;
  *identity = reached->identity;
  // A link to a drive's root reaches "X:\": spelled as every walked folder is, so that the paths
  // below it get one separator.
  return reached->finalPath.empty() ? path : WalkSpelling(reached->finalPath);
}

void CVirusScanRun::ScanFolderEntry(const std::string& folder, const platform::FindData& entry, bool chosen,
                                    std::shared_ptr<const platform::WalkedFolder> held) {
  if (rules_.IsInInstallDir(folder)) return;
  context_.sink.CurrentItem(entry.name);
  // A file reached through a link is scanned, listed and treated as the file that holds the bytes,
  // once per run; one that reaches nothing is left to the open, which counts it as unreadable.
  std::string path = folder + "\\" + entry.name;
  uint64_t links = 1;
  const std::optional<platform::ReachedFile> walked =
      held ? platform::reachEntryCountingLinks(resolver_, *held, entry.name, &links)
           : platform::reachCountingLinks(resolver_, path, &links);
  ReachedFile* reached = nullptr;  // what later names of the file learn of its scan
  if (walked) {
    const bool throughLink = !walked->finalPath.empty();
    if (throughLink) {
      path = walked->finalPath;
      held.reset();  // the file lies elsewhere: opened by its own path
    }
    if (rules_.IsInInstallDir(path)) return;
    const platform::FileIdentity identity = walked->identity;
    if (reachedFiles_.count(identity)) {
      // Another name of a file already scanned (a hard link): listed too when infected, as each
      // name holds the bytes, but never scanned again. Taken up after the first name's scan.
      workers_->After([this, identity, path] {
        ReachedFile& known = reachedFiles_[identity];
        if (!known.virusName.empty() && known.listedPaths.insert(platform::asciiLowered(path)).second) {
          AddResult(known.virusName, path, known.size);
          context_.cache.Forget(path);
        }
      });
      return;
    }
    // Reached by a link or as a chosen file, it may be a file its own folder's walk has passed
    // already, under this very path: then there is nothing more to do.
    if ((throughLink || chosen) && PassedAlready(path)) return;
    // Only a file that may be reached again another way is remembered: one with other names, or
    // one reached here before its folder's walk passes it. A walk of many files keeps no entry
    // for each.
    if (throughLink || chosen || links > 1) reached = &reachedFiles_[identity];
  }
  const std::string name(platform::leafName(path));
  if ((context_.options & kOptionTypeFilter) && !PassesTypeFilter(name, path)) return;

  // Only a file the cache knows, in a scan that skips unchanged files, needs its whole stamp
  // before the scan, to be passed over unopened. Any other file is read anyway: the worker takes
  // the stamp's version from the file it opens, and the cache's decision waits for the result.
  const bool decideNow = (context_.options & kOptionSkipUnchanged) && context_.cache.Contains(path);
  std::optional<FileCache::Decision> decision;
  FileStamp stamp = decideNow ? StampOf(resolver_.resolve(path), entry) : EntryStamp(entry);
  if (decideNow) {
    decision = context_.cache.Check(path, stamp, true);
    if (decision->skip) {
      ++summary_.filesSkipped;
      return;
    }
  }
  // Read by a worker; what it leads to is taken up here in the walk's order.
  workers_->Scan(
      path,
      [this, path, stamp, reached, decision](const FileScan& scan) mutable {
        if (!decision && scan.state != FileScan::State::NotReached) {
          stamp.version = scan.version;
          decision = context_.cache.Check(path, stamp, false);
        }
        if (!Count(scan)) return;
        if (scan.outcome.verdict == ScanVerdict::Infected) {
          AddResult(kDetectedFilePrefix + scan.outcome.virusName, path, scan.size);
          if (reached)
            *reached = {kDetectedFilePrefix + scan.outcome.virusName, scan.size, {platform::asciiLowered(path)}};
          context_.cache.Forget(path);
          return;  // infected files are never cached: they are scanned again next time
        }
        // Only a file the engine read whole and called clean may be passed over next time.
        if (scan.outcome.verdict == ScanVerdict::Clean && decision) RecordClean(path, stamp, *decision);
      },
      !decideNow, std::move(held));
}

bool CVirusScanRun::Count(const FileScan& scan) {
  switch (scan.state) {
    case FileScan::State::NotReached: return false;
    case FileScan::State::Unreadable:
      ++summary_.filesSkipped;
      ++summary_.filesUnreadable;
      return false;
    case FileScan::State::NotWhole:
      ++summary_.filesSkipped;
      ++summary_.filesNotWhole;
      return false;
    case FileScan::State::Scanned: ++summary_.filesScanned; return true;
  }
  return false;
}

bool CVirusScanRun::ScanPath(const std::string& path, bool showPath, ScanOutcome* outcome, std::uint64_t* size) {
  const FileScan scan = ScanFile(context_.engine, path, [&] {
    if (showPath) context_.sink.CurrentItem(path);
  });
  *size = scan.size;
  *outcome = scan.outcome;
  const bool scanned = Count(scan);
  if (scanned) ++summary_.programFilesScanned;
  return scanned;
}

void CVirusScanRun::AddResult(const std::string& virusName, const std::string& path, std::uint64_t size) {
  VirusScanResult row;
  row.virusName = virusName;
  SplitPath(path, &row.folder, &row.fileName);
  row.size = size;
  const size_t index = context_.results.Append(row);
  context_.sink.RowAdded(index, row);
}

void CVirusScanRun::RecordClean(const std::string& path, const FileStamp& stamp, const FileCache::Decision& decision) {
  if (decision.write == FileCache::Write::None) return;
  // The cache rows of a run are written in one transaction: the working copy is protected back
  // only when the window closes, so a commit per file would buy nothing but disk waits.
  if (!inCacheTransaction_) {
    context_.history.ExecuteUpdate("BEGIN TRANSACTION;");
    inCacheTransaction_ = true;
  }
  context_.cache.Record(context_.history, path, stamp, decision);
}

void CVirusScanRun::EndCacheTransaction() {
  if (context_.cache.HasForgotten()) {
    // The rows of gone files go with the run's new rows. A statement that fails undoes only
    // itself: the rows stay, and everything else the run wrote.
    try {
      if (!inCacheTransaction_) {
        context_.history.ExecuteUpdate("BEGIN TRANSACTION;");
        inCacheTransaction_ = true;
      }
      context_.cache.DeleteForgotten(context_.history);
    } catch (const CppSQLite3Exception&) {}
  }
  if (!inCacheTransaction_) return;
  inCacheTransaction_ = false;
  try {
    context_.history.ExecuteUpdate("COMMIT;");
  } catch (const CppSQLite3Exception&) {
    try {
      context_.history.ExecuteUpdate("ROLLBACK;");
    } catch (const CppSQLite3Exception&) {
      // Already rolled back by the engine; the cache is only a shortcut, the scan stands.
    }
  }
}

void CVirusScanRun::ShowElapsed() {
  // The elapsed label changes once a second: the counters are reported only then.
  std::string text = ElapsedText(std::chrono::steady_clock::now() - start_);
  if (text == counters_.elapsed) return;
  counters_.elapsed = std::move(text);
  counters_.filesScanned = summary_.filesScanned;
  counters_.filesSkipped = summary_.filesSkipped;
  counters_.detections = context_.results.Count();
  context_.sink.CountersChanged(counters_);
}

void CVirusScanRun::WriteHistoryRow(ScanSummary& summary) {
  const int type = (context_.options & kOptionTreeMode) ? 1 : 2;
  try {
    context_.history.ExecuteUpdate(
        "INSERT INTO scan_history (idx, time, type, result) "
        "VALUES ((SELECT COALESCE(max(idx), 0) FROM scan_history) + 1, ?, ?, ?);",
        {LocalTimeText(std::time(nullptr)), type, summary.result});
    summary.historyWritten = true;
  } catch (const CppSQLite3Exception& error) {
    if (summary.error.empty()) summary.error = "scan history not written: " + error.Message();
  }
}

}  // namespace virus
