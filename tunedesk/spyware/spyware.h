#pragma once
// The spyware engine: what the spyware windows and the teskarun-spyware tool need.
//
//  - Detection (CSpywareEngine): every program of the spyware databases InstallDir\DB\Teskarun01.xdb,
//    02, ... is looked for on this machine by its file and registry traces; or the verdicts of a
//    scheduled run are read from InstallDir\schedule_result. One ProgramResult per program.
//  - The hit tree: the found traces grouped by program, each with its check box and its mark
//    "still to remove".
//  - Removal (RemoveCheckedHits): the checked traces are removed, each saved first: files as
//    quarantine copies in InstallDir\file_backup, everything as rows of the backup database
//    InstallDir\db\TeskarunSpywareSave.xdb.
//  - History (LoadHistory, RestoreGroups): the saved items per removal run and program, and their
//    restore.
//
// Plain C++: the work runs on the caller's thread or on the engine's worker, reports through the job
// kit's sinks (common/jobs/job.h) and stops through a std::stop_token.
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "common/jobs/job.h"
#include "platform/registry.h"

namespace spyware {

// ---- Traces and program results ------------------------------------------------------------------

// Registry roots as the databases code them.
enum RootCode : int {
  kRootLocalMachine = 1,
  kRootClassesRoot = 2,
  kRootUsers = 3,
  kRootCurrentUser = 4,
  kRootCurrentConfig = 5,
};
// "HKEY_LOCAL_MACHINE" ... "HKEY_CURRENT_CONFIG"; "" for any other code.
std::string RootName(int root);
// The root key of a code; nullptr for any other code.
platform::HKEY RootKeyOf(int root);

// A file or folder trace. Paths keep "/" as the detection writes them.
struct FileHit {
  std::string folder;
  std::string name;  // empty: the folder itself is the trace

  // folder "/" name, or the folder alone.
  std::string Path() const;
  bool operator==(const FileHit&) const = default;
};

// A registry trace: a key, or one value of it (the name, and the data it was found with).
struct RegistryHit {
  int root = 0;           // RootCode
  std::string keyPath;    // below the root, upper case as detected
  std::string valueName;  // empty: the whole key
  std::string valueData;

  // "HKEY_...\KEYPATH", then "\{name}" or "\{name=data}" when a name or data is given.
  std::string DisplayText() const;
  bool operator==(const RegistryHit&) const = default;
};

// One program of the databases: whether it was found, and its traces.
struct ProgramResult {
  int number = -1;  // input_no
  bool found = false;
  std::string type;
  std::string name;
  std::string risk;
  std::vector<FileHit> files;
  std::vector<RegistryHit> registry;
};

// ---- Detection -------------------------------------------------------------------------------------

// The folders the traces are placed below, read once when an engine is made; "/" separated. A
// folder that cannot be read stays empty, and no trace below it is ever a hit.
struct BaseFolders {
  std::string windows;      // the Windows folder
  std::string system;       // the system folder
  std::string systemDrive;  // %SystemDrive%
  std::string userHome;     // %SystemDrive% followed by %HOMEPATH%
  std::string desktop;      // the user's Shell Folders: Desktop, Startup, Favorites
  std::string startup;
  std::string favorites;  // read, not used by any code

  static BaseFolders Read();
};

struct DetectionSummary {
  int found = 0;  // programs found (import: lines of the result file)
  int total = 0;  // spyware_info rows of every database (import: lines)
  bool stopped = false;
  bool databaseError = false;  // a database could not be read; the run went as far as it could
  // What the end of a run reports to the window: the number found, or -1 when it was stopped.
  long Outcome() const { return stopped ? -1 : found; }
};

// The reports of a detection run or an import:
//   RowAdded(index, result)   one per program (found or not), in database order
//   CountersChanged           after each: done = results so far, total = the run's total, found
//   DatabaseError             a database could not be read (the window stops the run and says so)
//   Finished(summary)         last, also after a stop or an error
class DetectionSink : public common::ProgressSink<ProgramResult, DetectionSummary> {
 public:
  virtual void DatabaseError(const std::string& message) {}
};

// InstallDir\DB\TeskarunNN.xdb, number 1 to 99.
std::string SpywareDatabasePath(const std::string& installDir, int number);
// InstallDir\schedule_result
std::string ScheduleResultPath(const std::string& installDir);

class CSpywareEngine {
 public:
  // Reads the base folders of the machine (WINEPREFIX).
  explicit CSpywareEngine(std::string installDir);
  // Asks a run still going to stop and waits for it.
  ~CSpywareEngine();
  CSpywareEngine(const CSpywareEngine&) = delete;
  CSpywareEngine& operator=(const CSpywareEngine&) = delete;

  // Start a detection run, or the import of the scheduled run's results, on the engine's worker.
  // False, and nothing started, while a run is still going. The sink is called on the worker.
  bool Start(DetectionSink& sink);
  bool StartImport(DetectionSink& sink);
  // Asks the run to stop; it ends between programs and databases with the outcome -1.
  void Stop();
  bool Running() const { return worker_.Running(); }
  // Waits for the run to end (never on a thread the sink waits for).
  void Join() { worker_.Join(); }

  // The runs themselves, on the caller's thread.
  DetectionSummary Detect(std::stop_token stop, DetectionSink& sink) const;
  DetectionSummary Import(std::stop_token stop, DetectionSink& sink) const;

  const BaseFolders& Folders() const { return folders_; }
  const std::string& InstallDir() const { return installDir_; }

 private:
  std::string installDir_;
  BaseFolders folders_;
  common::JobWorker worker_;
};

// The verdicts of a scheduled run, one line each ("schedule_result" format): number;type;name;risk;
// file traces;registry traces. Lines of fewer than six fields are passed over.
std::vector<ProgramResult> ParseScheduleResult(const std::string& text, int* lineCount = nullptr);

// ---- The hit tree ------------------------------------------------------------------------------------

// One trace under its program.
struct HitRow {
  enum class Kind { File, Registry };
  Kind kind = Kind::File;
  FileHit file;
  RegistryHit registry;
  bool checked = true;
  bool pending = true;  // still to remove; cleared once removed, so later passes and runs skip it

  std::string Title() const;  // the file's path or the registry trace's display text
};

// The traces of one program name (results of the same name share it).
struct HitGroup {
  std::string program;
  std::string type;
  bool checked = true;
  std::vector<HitRow> rows;
};

struct HitPosition {
  size_t group = 0;
  size_t row = 0;
  bool operator==(const HitPosition&) const = default;
};

class HitTree {
 public:
  // Adds the traces of a found result: its group (made on the first result of that name) and one
  // checked row per trace, files first. The group's index; results not found add nothing.
  size_t Add(const ProgramResult& result);
  void Clear() { groups_.clear(); }

  std::vector<HitGroup>& Groups() { return groups_; }
  const std::vector<HitGroup>& Groups() const { return groups_; }
  HitRow& Row(const HitPosition& at) { return groups_[at.group].rows[at.row]; }
  size_t HitCount() const;  // rows below the groups

 private:
  std::vector<HitGroup> groups_;
};

// ---- Removal ----------------------------------------------------------------------------------------

// InstallDir\db\TeskarunSpywareSave.xdb
std::string BackupDatabasePath(const std::string& installDir);
// Opens the backup database once and creates the tables it misses; false (with the reason) when it
// cannot be read or written.
bool PrepareBackupDatabase(const std::string& installDir, std::string* error = nullptr);

struct RemovalRow {
  HitPosition at;
  bool pending = true;  // false: removed (or nothing was left to remove)
};

struct RemovalSummary {
  size_t handled = 0;  // checked rows the run tried to remove
  size_t removed = 0;  // of those, removed
  bool stopped = false;
  bool explorerStarted = false;  // Explorer had been ended by the removal and was started again
  std::string error;             // why the run could not begin (the backup database), empty otherwise
  std::string refusal;  // why nothing at all was tried (the registry cannot be written now), in the user's words
};

// The reports of a removal run:
//   Working(program, type)   the program whose trace is removed now (labels 1138 and 1139)
//   RowChanged(0, row)       a handled row: removed, or still pending
//   CountersChanged          done = rows handled so far, total = every trace row of the tree
//   Finished(summary)        last
class RemovalSink : public common::ProgressSink<RemovalRow, RemovalSummary> {
 public:
  virtual void Working(const std::string& program, const std::string& type) {}
};

// Removes the checked, still pending rows of the tree in three passes (files, folders, registry),
// each saved before it goes; marks the removed rows in the tree. While the registry cannot be
// written (a wineserver holds it) nothing is touched, not even a file or a process, and the summary
// says why: a trace is never left half removed. Internet Explorer is ended first;
// Explorer, when it was ended on the way, is started again at the end. Another program's removal or
// restore is waited for. A stop ends the passes between rows.
RemovalSummary RemoveCheckedHits(HitTree& tree, const std::string& installDir, std::stop_token stop, RemovalSink& sink);

// ---- History and restore --------------------------------------------------------------------------

// One saved item of a removal run: a folder, a file or a registry item (a key with its saved values).
struct HistoryItem {
  enum class Kind { Folder, File, Registry };
  Kind kind = Kind::File;
  int idx = 0;     // spyware_backup.idx of its run and program
  int rowId = -1;  // file_idx of spyware_dir or spyware_file, reg_idx of spyware_registry
  std::string title;
  bool checked = false;
};

// Rows of spyware_backup with the same title ("time   name") share a group.
struct HistoryGroup {
  std::string title;
  std::vector<int> idxs;
  bool checked = false;
  std::vector<HistoryItem> items;
};

// The groups, newest run first, each with its folders, files and registry items. A database error
// ends the list where it happened, with its words in *error; a missing database gives none.
std::vector<HistoryGroup> LoadHistory(const std::string& installDir, std::string* error = nullptr);

// A saved file whose copy in the quarantine is gone: it cannot come back, and its row stays.
struct MissingCopy {
  HitPosition at;
  std::string copyPath;
  bool operator==(const MissingCopy&) const = default;
};

struct RestoreSummary {
  std::vector<HitPosition> restored;  // items restored: their rows leave the tree
  std::vector<size_t> emptiedGroups;  // groups all of whose items are restored: they leave too
  std::vector<MissingCopy> missingCopies;
  std::string databaseError;  // the database's own words when it ended the restore
  std::string refusal;        // why nothing at all was tried (the registry cannot be written now)
  bool stopped = false;
};

// The reports of a restore: CountersChanged (done and total items of the checked groups), then
// Finished.
using RestoreSink = common::ProgressSink<HitPosition, RestoreSummary>;

// Restores every item of the checked groups (the items' own check boxes do not count): folders
// first, then files and registry items; each restored item's rows go, and a run's backup row goes
// with its last item. An item that cannot be put back (a copy that cannot be decrypted, a registry
// write refused, a copy that is gone) stays with its rows. While the registry cannot be written (a
// wineserver holds it) nothing is put back and the summary says why.
RestoreSummary RestoreGroups(const std::vector<HistoryGroup>& groups, const std::string& installDir,
                             std::stop_token stop, RestoreSink& sink);

}  // namespace spyware
