// Removal of the checked traces, each saved before it goes.
#include <botan/base64.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "common/protected_db/working_folders.h"
#include "common/quarantine/quarantine_copy.h"
#include "common/registry/registry_wrapper.h"
#include "common/registry/well_known_keys.h"
#include "common/system/process_api.h"
#include "platform/atomic_file.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/shell_folders.h"
#include "platform/windows_path.h"
#include "tunedesk/spyware/backup_database.h"
#include "tunedesk/spyware/machine_folders.h"
#include "tunedesk/spyware/registry_values.h"
#include "tunedesk/spyware/spyware.h"

namespace spyware {

namespace {

constexpr const char* kInternetExplorer = "iexplore.exe";
constexpr const char* kExplorer = "EXPLORER.EXE";
// Ending Internet Explorer is repeated while it answers that one was ended; a program that starts
// it again without end must not hold the removal for ever.
constexpr int kMostInternetExplorerEndings = 64;
constexpr const char* kDllCacheName = "dllcache";

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool ExplorerRuns() {
  for (const platform::ProcessEntry& process : platform::listProcesses())
    if (platform::equalsIgnoringCase(platform::leafName(process.imagePath), kExplorer)) return true;
  return false;
}

// True when the path lies on a drive of the machine itself. The host's root (z:) and other drives
// leading out of the prefix are not the machine: a trace named there (by a result file, or by a
// class registration's library path) is never taken away.
bool OnMachineDrive(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const uint32_t type = platform::getDriveType(path.substr(0, 2));
  return type == platform::DRIVE_FIXED || type == platform::DRIVE_REMOVABLE || type == platform::DRIVE_RAMDISK;
}

// The file names of every executable and module of the machine's running programs, upper case: a
// file whose name is not among them has no program to end, and the whole process list need not be
// walked twice for each file of a large folder.
class RunningNames {
 public:
  void Refresh() {
    names_.clear();
    listed_ = platform::processListingAvailable();
    for (const platform::ProcessEntry& process : platform::listProcesses()) {
      names_.insert(platform::asciiUppered(platform::leafName(process.imagePath)));
      if (const auto modules = platform::listModules(process.pid))
        for (const platform::ModuleEntry& module : *modules)
          names_.insert(platform::asciiUppered(platform::leafName(module.path)));
    }
  }
  // False when the process list cannot be taken at all.
  bool Listed() const { return listed_; }
  bool Contains(std::string_view name) const { return names_.count(platform::asciiUppered(name)) != 0; }

 private:
  std::set<std::string> names_;
  bool listed_ = false;
};

// A file of the removal staged: copied into the quarantine and recorded, not yet deleted.
struct StagedFile {
  std::string path;
  std::string copy;
  int fileIdx = 0;
  bool terminationFailed = false;
};

class Removal {
 public:
  Removal(HitTree& tree, std::string installDir, std::stop_token stop, RemovalSink& sink)
      : tree_(tree), installDir_(std::move(installDir)), machine_(installDir_), stop_(stop), sink_(sink) {}

  RemovalSummary Run() {
    // A wineserver would write its registry back over the removed values while the files were
    // gone already: nothing is begun, so every trace stays whole and checked.
    summary_.refusal = platform::RegistryWriteRefusal();
    if (!summary_.refusal.empty()) {
      sink_.Finished(summary_);
      return summary_;
    }
    for (int ending = 0; ending < kMostInternetExplorerEndings; ++ending)
      if (!common::TerminateProcessByFileName(kInternetExplorer)) break;
    sink_.Phase(0, {});
    total_ = tree_.HitCount();
    sink_.CountersChanged({0, total_, 0});
    startTime_ = NowText();
    const bool explorerRan = ExplorerRuns();
    try {
      database_.emplace(installDir_, stop_);
      common::EnsureQuarantineFolder(installDir_);
      Pass(Step::Files);
      Pass(Step::Folders);
      RegistryPass();
    } catch (const std::exception& error) {
      // The backup database could not be read or written: nothing more is taken away.
      summary_.error = error.what();
    }
    database_.reset();
    summary_.stopped = stop_.stop_requested();
    sink_.Working({}, {});
    sink_.CountersChanged({0, 0, summary_.removed});
    // Explorer ended on the way (it held a removed module) comes back; on this machine it may
    // never have run at all, and then it is not started.
    if (explorerRan && !ExplorerRuns()) summary_.explorerStarted = static_cast<bool>(platform::shellOpen(kExplorer));
    sink_.Finished(summary_);
    return summary_;
  }

 private:
  enum class Step { Files, Folders, Registry };

  // A registry item removed in this pass: what takes it back when the hives cannot be saved.
  struct RemovedItem {
    HitPosition at;
    std::string program;
    std::vector<int> saved;  // its spyware_registry rows
  };

  // The registry items' changes reach the hives in one save at the end of the pass, after one
  // write-back of every item's rows: a run ended on the way leaves the hives as they were, so no key
  // or value is gone without its rows. (The pass's server libraries are files: each is saved
  // before it goes, as in the file pass.)
  void RegistryPass() {
    platform::RegistryBatch batch;
    try {
      Pass(Step::Registry);
      Commit();
    } catch (...) {
      // The rows of the pass may not be written: none of its changes may reach the hives.
      batch.Abandon();
      try {
        KeepRemovedItems();
      } catch (const std::exception&) {
        // The database is closed: its rows are not written back, nor are the hives.
      }
      throw;
    }
    if (batch.Commit() == platform::ERROR_SUCCESS) return;
    const std::string problem = platform::RegistryLastProblem();
    KeepRemovedItems();
    Commit();
    summary_.error = "the registry could not be saved: " + problem;
  }

  // The hives were left as they were: every item of the pass is still there, so its rows go and
  // its row stays checked.
  void KeepRemovedItems() {
    std::vector<RemovedItem> items;
    items.swap(removedItems_);
    for (const RemovedItem& item : items) {
      tree_.Groups()[item.at.group].rows[item.at.row].pending = true;
      --summary_.removed;
      sink_.RowChanged(0, {item.at, true});
    }
    sink_.CountersChanged({summary_.handled, total_, summary_.removed});
    for (const RemovedItem& item : items) TakeBack(item.program, item.saved);
  }

  void Pass(Step step) {
    std::vector<HitGroup>& groups = tree_.Groups();
    for (size_t group = 0; group < groups.size(); ++group) {
      for (size_t row = 0; row < groups[group].rows.size(); ++row) {
        if (stop_.stop_requested()) return;
        HitRow& hit = groups[group].rows[row];
        if (!hit.checked || !hit.pending || !BelongsTo(hit, step)) continue;
        sink_.Working(groups[group].program, groups[group].type);
        if (step != Step::Registry) running_.Refresh();  // only files have programs to end
        current_ = {group, row};
        const bool removed = Remove(hit, groups[group].program);
        if (removed) {
          hit.pending = false;
          ++summary_.removed;
        }
        ++summary_.handled;
        sink_.RowChanged(0, {{group, row}, hit.pending});
        sink_.CountersChanged({summary_.handled, total_, summary_.removed});
      }
    }
  }

  static bool BelongsTo(const HitRow& hit, Step step) {
    if (hit.kind == HitRow::Kind::Registry) return step == Step::Registry;
    if (step == Step::Registry) return false;
    // A path that cannot be read counts as a folder.
    const uint32_t attributes = platform::getFileAttributes(hit.file.Path());
    const bool folder =
        attributes == platform::INVALID_FILE_ATTRIBUTES || (attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
    return folder == (step == Step::Folders);
  }

  bool Remove(const HitRow& hit, const std::string& program) {
    try {
      if (hit.kind == HitRow::Kind::Registry) return RemoveRegistryItem(program, hit.registry);
      if (BelongsTo(hit, Step::Folders)) return RemoveFolder(program, hit.file.Path());
      return RemoveFile(program, hit.file.folder, hit.file.name);
    } catch (const CppSQLite3Exception&) {
      // A database error ends this item; it counts as not removed. A connection the failure closed
      // ends the run at the next statement.
      if (!database_->Db().IsOpen()) throw BackupWriteFailed("the spyware backup database was closed by an error");
      return false;
    }
  }

  // ---- backup rows -------------------------------------------------------------------------------

  // The program's spyware_backup row of this run, made when its first item is saved.
  int BackupIdx(const std::string& program) {
    if (const auto known = backupIdx_.find(program); known != backupIdx_.end()) return known->second;
    const int idx = database_->NextBackupIdx();
    database_->Update("INSERT INTO spyware_backup(idx, time, spyware_name) VALUES(?, ?, ?);",
                      {idx, startTime_, program});
    backupIdx_[program] = idx;
    return idx;
  }

  // After an item took its rows back: a run's row that saves nothing goes too.
  void DropEmptyBackup(const std::string& program) {
    const auto known = backupIdx_.find(program);
    if (known == backupIdx_.end()) return;
    const int idx = known->second;
    for (const char* table : {"spyware_file", "spyware_dir", "spyware_registry"})
      if (database_->Db().ExecuteScalar(std::string("SELECT count(*) FROM ") + table +
                                        " WHERE idx=" + std::to_string(idx) + ";"))
        return;
    database_->Update("DELETE FROM spyware_backup WHERE idx=?;", {idx});
    backupIdx_.erase(known);
  }

  void Commit() { database_->Commit(); }

  // ---- files -------------------------------------------------------------------------------------

  // Ends the programs holding the file, copies it into the quarantine and records the copy; nullopt
  // when the copy cannot be made (the file stays).
  std::optional<StagedFile> StageFile(const std::string& program, const std::string& path, bool endHolders) {
    StagedFile staged;
    staged.path = path;
    const std::string name(platform::leafName(path));
    if (endHolders && !running_.Listed()) staged.terminationFailed = true;
    if (endHolders && running_.Contains(name)) staged.terminationFailed = !common::TerminateProcessesUsingFile(path);
    platform::setFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
    const common::QuarantineCopy copy = quarantine_.MakeCopy(path);
    if (!copy.made) return std::nullopt;
    staged.copy = copy.path;
    try {
      database_->Update("INSERT INTO spyware_file(idx, old_path, cur_path, file_idx) VALUES(?, ?, ?, NULL);",
                        {BackupIdx(program), path, copy.path});
      staged.fileIdx = static_cast<int>(database_->Db().ExecuteKeptScalar("SELECT last_insert_rowid();"));
    } catch (...) {
      platform::deleteFile(copy.path);
      throw;
    }
    return staged;
  }

  // Deletes a staged file; one that will not go takes its row and its copy back.
  bool FinishFile(const std::string& program, const StagedFile& staged, bool* rowsTakenBack) {
    if (platform::deleteFile(staged.path)) return !staged.terminationFailed;
    return TakeBackFile(program, staged, rowsTakenBack);
  }

  // A staged file that stays: its row and its copy go.
  bool TakeBackFile(const std::string& program, const StagedFile& staged, bool* rowsTakenBack) {
    database_->Update("DELETE FROM spyware_file WHERE file_idx=?;", {staged.fileIdx});
    DropEmptyBackup(program);
    platform::deleteFile(staged.copy);
    *rowsTakenBack = true;
    return false;
  }

  bool RemoveFile(const std::string& program, const std::string& folder, const std::string& name) {
    if (name.empty()) return true;
    const std::string path = folder + "/" + name;
    if (!OnMachineDrive(path) || !machine_.MayRemoveFile(path)) return false;
    switch (platform::entryKind(path)) {
      case platform::EntryKind::Missing: return true;  // gone already
      case platform::EntryKind::File: break;
      default: return false;  // a link, a pipe or a device holds nothing to keep: it is left alone
    }
    const std::optional<StagedFile> staged = StageFile(program, path, true);
    if (!staged) return false;
    Commit();  // the row is safe before the file goes
    bool takenBack = false;
    const bool removed = FinishFile(program, *staged, &takenBack);
    if (takenBack) Commit();
    return removed;
  }

  // Empties the folder (each sub-folder first, in the walk's order) and removes it when nothing is
  // left in it. What cannot be saved stays, and so does the folder.
  bool RemoveFolder(const std::string& program, const std::string& path) {
    if (!OnMachineDrive(path) || !machine_.MayRemoveFolder(path)) return false;
    switch (platform::entryKind(path)) {
      case platform::EntryKind::Missing: return true;  // gone already: nothing to save or remove
      case platform::EntryKind::Folder: break;
      default: return false;  // a link is never walked through, nor taken for a folder
    }
    const std::vector<platform::FindData> entries = platform::findFiles(platform::joinPath(path, "*.*"));
    bool walked =
        platform::lastError() == platform::ERROR_SUCCESS || platform::lastError() == platform::ERROR_FILE_NOT_FOUND;
    std::vector<StagedFile> staged;
    for (const platform::FindData& entry : entries) {
      if (stop_.stop_requested()) return false;
      const std::string child = path + "/" + entry.name;
      const platform::EntryKind kind = platform::entryKind(child);
      if (kind == platform::EntryKind::Folder) {
        RemoveFolder(program, child);
      } else if (kind == platform::EntryKind::File) {
        const platform::DeferredFlushes flushedWithTheFolder;
        if (auto file = StageFile(program, child, true)) staged.push_back(std::move(*file));
      }
      // Links, pipes and devices stay where they are, and so the folder stays too.
    }
    // The folder's files go together: their copies reach the disk in one flush and their rows in
    // one write-back before any of them goes; one write-back after.
    if (!staged.empty()) {
      const bool copiesKept = common::FlushQuarantineCopies(installDir_);
      Commit();
      bool takenBack = false;
      for (const StagedFile& file : staged) {
        if (copiesKept)
          FinishFile(program, file, &takenBack);
        else
          TakeBackFile(program, file, &takenBack);
      }
      if (takenBack) Commit();
    }
    database_->Update("INSERT INTO spyware_dir(idx, path, file_idx) VALUES(?, ?, NULL);", {BackupIdx(program), path});
    const int dirIdx = static_cast<int>(database_->Db().ExecuteKeptScalar("SELECT last_insert_rowid();"));
    Commit();
    if (walked && platform::removeDirectory(path)) return true;
    database_->Update("DELETE FROM spyware_dir WHERE file_idx=?;", {dirIdx});
    DropEmptyBackup(program);
    Commit();
    return false;
  }

  // ---- registry ----------------------------------------------------------------------------------

  // The server library of a class's registration: the default value of its InprocServer32 key.
  static std::string ServerLibrary(platform::HKEY key, const std::string& subKey) {
    platform::HKEY server = key;
    if (!subKey.empty() &&
        platform::RegOpenKeyEx(key, subKey, platform::KEY_QUERY_VALUE, &server) != platform::ERROR_SUCCESS)
      return {};
    uint32_t type = 0;
    std::vector<uint8_t> data;
    const long read = platform::RegQueryValueEx(server, "", &type, &data);
    if (server != key) platform::RegCloseKey(server);
    if (read != platform::ERROR_SUCCESS || (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ)) return {};
    std::string path = TextOf(data);
    return type == platform::REG_EXPAND_SZ ? platform::expandEnvironmentStrings(path) : path;
  }

  static bool IsSystemProtectedLibrary(const std::string& library) {
    const std::string system = platform::systemDirectory();
    return platform::equalsIgnoringCase(NormalPath(platform::parentFolder(library)), NormalPath(system)) &&
           platform::fileExists(
               platform::joinPath(platform::joinPath(system, kDllCacheName), platform::leafName(library)));
  }

  // Takes a class's server library away: unregistered when it loads, then copied into the
  // quarantine and deleted, also when it does not load (as every Windows library here), so the
  // program is really gone and can come back. nullopt when there is none to take (or it is the
  // system's own);
  // otherwise whether it went, and whether it had loaded.
  struct LibraryOutcome {
    bool removed = false;
    bool loaded = false;
  };
  std::optional<LibraryOutcome> RemoveServerLibrary(const std::string& program, platform::HKEY& key,
                                                    const RegistryHit& hit) {
    const std::string library = ServerLibrary(key, hit.root == kRootLocalMachine ? std::string() : "InprocServer32");
    // A library named without its folder, or outside the machine's drives, is not the program's own.
    if (!OnMachineDrive(library) || !machine_.MayRemoveFile(library) || IsSystemProtectedLibrary(library))
      return std::nullopt;
    LibraryOutcome outcome;
    if (std::optional<platform::Library> loaded = platform::Library::load(library)) {
      outcome.loaded = true;
      platform::RegCloseKey(key);
      key = nullptr;
      loaded->call("DllUnregisterServer");  // what it answers does not matter
    }
    if (platform::entryKind(library) == platform::EntryKind::Missing) {
      // A registration of a library that is gone: nothing to keep of it.
      outcome.removed = true;
      return outcome;
    }
    if (platform::entryKind(library) != platform::EntryKind::File) return outcome;
    common::TerminateProcessesUsingFile(library);
    const std::optional<StagedFile> staged = StageFile(program, library, false);
    if (!staged) return outcome;
    Commit();
    bool takenBack = false;
    outcome.removed = FinishFile(program, *staged, &takenBack);
    if (takenBack) Commit();
    return outcome;
  }

  // Saves one key's values (all of them, or the one named) under a new spyware_registry row.
  void SaveKey(int idx, int root, const std::string& keyPath, platform::HKEY key, const std::string* onlyValue,
               std::vector<int>& saved) {
    const int regIdx = database_->NextRegistryIdx();
    database_->Update("INSERT INTO spyware_registry(reg_idx, idx, root, subkey) VALUES(?, ?, ?, ?);",
                      {regIdx, idx, root, keyPath});
    saved.push_back(regIdx);
    for (const SavedValue& value : onlyValue ? SavedValuesOf(key, *onlyValue) : SavedValuesOf(key))
      database_->Update("INSERT INTO registry_regvalue(reg_idx, name, type, value) VALUES(?, ?, ?, ?);",
                        {regIdx, value.name, value.type, value.text});
  }

  // Saves the key and every key below it, each with its values, parents before their children.
  void SaveKeyTree(int idx, int root, const std::string& keyPath, platform::HKEY key, std::vector<int>& saved) {
    SaveKey(idx, root, keyPath, key, nullptr, saved);
    std::string child;
    for (uint32_t index = 0; platform::RegEnumKeyEx(key, index, &child) == platform::ERROR_SUCCESS; ++index) {
      platform::HKEY childKey = nullptr;
      if (platform::RegOpenKeyEx(key, child, platform::KEY_READ, &childKey) != platform::ERROR_SUCCESS) continue;
      SaveKeyTree(idx, root, keyPath + "\\" + child, childKey, saved);
      platform::RegCloseKey(childKey);
    }
  }

  bool RemoveRegistryItem(const std::string& program, const RegistryHit& hit) {
    // A trace naming a root itself would take the whole root away.
    if (hit.keyPath.find_first_not_of('\\') == std::string::npos) return false;
    const platform::HKEY root = RootKeyOf(hit.root);
    platform::HKEY key = nullptr;
    if (!root || platform::RegOpenKeyEx(root, hit.keyPath, platform::KEY_READ | platform::KEY_SET_VALUE, &key) !=
                     platform::ERROR_SUCCESS)
      return true;  // nothing there to remove
    struct KeyCloser {
      platform::HKEY& key;
      ~KeyCloser() {
        if (key) platform::RegCloseKey(key);
      }
    } closer{key};

    const bool classRegistration = (hit.root == kRootLocalMachine || hit.root == kRootClassesRoot) &&
                                   platform::findIgnoringCase(hit.keyPath, "CLSID\\") != std::string_view::npos;
    if (classRegistration) {
      if (const auto library = RemoveServerLibrary(program, key, hit)) {
        // A library that loaded unregistered itself; one that did not load leaves its keys to us.
        if (!library->removed) return false;
        if (library->loaded) return true;
      }
      if (!key && platform::RegOpenKeyEx(root, hit.keyPath, platform::KEY_READ | platform::KEY_SET_VALUE, &key) !=
                      platform::ERROR_SUCCESS)
        return true;
    }

    const bool oneValue = !hit.valueName.empty();
    if (oneValue && platform::RegQueryValueEx(key, hit.valueName, nullptr, nullptr) != platform::ERROR_SUCCESS)
      return true;  // the value is gone already

    const int idx = BackupIdx(program);
    std::vector<int> saved;
    try {
      if (oneValue)
        SaveKey(idx, hit.root, hit.keyPath, key, &hit.valueName, saved);
      else
        SaveKeyTree(idx, hit.root, hit.keyPath, key, saved);
    } catch (const CppSQLite3Exception&) {
      TakeBack(program, saved);
      throw;
    }
    // The rows are written back with the pass's, before the batch saves the hives.

    long deleted = platform::ERROR_SUCCESS;
    if (oneValue) {
      deleted = platform::RegDeleteValue(key, hit.valueName);
    } else {
      platform::RegCloseKey(key);
      key = nullptr;
      deleted = DeleteKeyTree(root, hit.keyPath);
    }
    if (deleted == platform::ERROR_SUCCESS) {
      removedItems_.push_back({current_, program, saved});
      return true;
    }
    TakeBack(program, saved);
    return false;
  }

  void TakeBack(const std::string& program, const std::vector<int>& saved) {
    for (const int regIdx : saved) {
      database_->Update("DELETE FROM registry_regvalue WHERE reg_idx=?;", {regIdx});
      database_->Update("DELETE FROM spyware_registry WHERE reg_idx=?;", {regIdx});
    }
    DropEmptyBackup(program);
  }

  HitTree& tree_;
  std::string installDir_;
  common::Quarantine quarantine_{installDir_};
  MachineFolders machine_;
  std::stop_token stop_;
  RemovalSink& sink_;
  std::optional<BackupDatabase> database_;
  std::map<std::string, int> backupIdx_;  // program name -> its spyware_backup idx of this run
  std::string startTime_;
  RunningNames running_;                   // as the current row began
  HitPosition current_;                    // the row being removed
  std::vector<RemovedItem> removedItems_;  // by the registry pass
  uint64_t total_ = 0;
  RemovalSummary summary_;
};

}  // namespace

RemovalSummary RemoveCheckedHits(HitTree& tree, const std::string& installDir, std::stop_token stop,
                                 RemovalSink& sink) {
  return Removal(tree, installDir, stop, sink).Run();
}

}  // namespace spyware
