#pragma once
// The scan run: the executables and modules of the running processes, then the chosen folders (or
// the roots of the local drives) file by file, each detection a row of the result list, each clean
// file recorded in the scan cache, and one scan_history row at the end, also for a stopped scan.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/walk_lookups.h"
#include "tunedesk/virus/file_cache.h"
#include "tunedesk/virus/scan_results.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/scan_sink.h"
#include "tunedesk/virus/scan_workers.h"
#include "tunedesk/virus/virus_engine.h"

namespace virus {

// What one run works with; all of it belongs to the caller (the scan window's session).
struct ScanRunContext {
  const VirusEngine& engine;
  FileCache& cache;
  CppSQLite3DB& history;  // the open virus history database
  VirusResultList& results;
  VirusScanSink& sink;
  std::string installDir;
  unsigned options = 0;  // kOption... bits
  unsigned workers = 0;  // files scanned at once; 0: one per processor and one more
};

class CVirusScanRun {
 public:
  explicit CVirusScanRun(const ScanRunContext& context);

  // The scan's work, from emptying the result list to its last box and cleared labels (the caller
  // reports Finished). chosenTargets are the folders chosen in the page's tree (a file is scanned as
  // its folder's only entry); in drive mode they are ignored. A stop is noticed before each
  // process, module and folder entry; a stop asked before the run begins scans nothing.
  ScanSummary Run(const std::vector<std::string>& chosenTargets, std::stop_token stop);

  // The targets of drive mode: the root of every fixed or removable drive that is a folder ("C:").
  static std::vector<std::string> LocalDriveRoots();

 private:
  bool Scanning() const { return !stop_.stop_requested(); }
  void ScanProcesses();
  void WalkTarget(const std::string& target);
  // Walks a folder not yet walked in this run, marked walked by its identity.
  void WalkFolder(const std::string& folder, const platform::FileIdentity& identity);
  // chosen: the file is a target of its own, not an entry met by its folder's walk. held: the
  // folder as its walk holds it open, when it does.
  void ScanFolderEntry(const std::string& folder, const platform::FindData& entry, bool chosen,
                       std::shared_ptr<const platform::WalkedFolder> held = nullptr);
  // True when this run's walk has passed the file already: its folder was walked whole, or is
  // being walked and has passed its name.
  bool PassedAlready(const std::string& path);
  // Where the walk takes a folder or file: the path itself, or where it lies when a link on the way
  // led there; nullopt when it reaches nothing inside its drive (a loop, a link to nothing).
  std::optional<std::string> WalkedPath(const std::string& path, platform::FileIdentity* identity);
  // Opens and scans a file (showing its path in the file label when asked); false when it cannot be
  // opened. *size is its size in bytes.
  bool ScanPath(const std::string& path, bool showPath, ScanOutcome* outcome, std::uint64_t* size);
  // Counts a file's scan in the summary; true when the engine gave a verdict.
  bool Count(const FileScan& scan);
  void AddResult(const std::string& virusName, const std::string& path, std::uint64_t size);
  void RecordClean(const std::string& path, const FileStamp& stamp, const FileCache::Decision& decision);
  void ShowElapsed();
  void WriteHistoryRow(ScanSummary& summary);
  void EndCacheTransaction();

  ScanRunContext context_;
  std::stop_token stop_;
  WalkRules rules_;
  std::chrono::steady_clock::time_point start_;
  ScanCounters counters_;
  bool inCacheTransaction_ = false;
  ScanWorkers* workers_ = nullptr;  // while the folders are walked
  ScanSummary summary_;
  // What this run's walk has reached, by identity, so that links and hard links never make it go
  // round a loop or scan a file twice: the folders walked, and the files that another way may
  // reach again (more than one name, reached through a link, chosen on their own) with their
  // verdicts. A file of one name met by its folder's walk is known by where the walk stands.
  struct ReachedFile {
    std::string virusName;  // empty unless infected
    std::uint64_t size = 0;
    std::set<std::string> listedPaths;  // ASCII-lowered paths of its rows
  };
  platform::PathResolver resolver_;  // one per run: the drives' folders are looked up once
  std::set<platform::FileIdentity> walkedFolders_;
  std::map<platform::FileIdentity, ReachedFile> reachedFiles_;
  // The folders being walked, outermost first, with the entry each has come to.
  struct WalkingFolder {
    platform::FileIdentity identity;
    const std::vector<platform::FindData>* listing = nullptr;
    size_t entry = 0;
  };
  std::vector<WalkingFolder> walking_;
};

}  // namespace virus
