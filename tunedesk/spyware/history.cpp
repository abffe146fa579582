// The backup history of the removals and its restore.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/protected_db/protected_file.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "platform/registry.h"
#include "tunedesk/spyware/backup_database.h"
#include "tunedesk/spyware/registry_values.h"
#include "tunedesk/spyware/spyware.h"

namespace spyware {

namespace {

// Three blanks between a run's time and the program's name.
constexpr const char* kTitleSeparator = "   ";

// Creates the folder and every missing folder on its way. A separator right after the drive's
// colon does not end a folder ("C:\" is the drive itself).
bool CreateFolderPath(const std::string& path) {
  for (size_t at = 0;; ++at) {
    at = path.find_first_of("\\/", at);
    const std::string folder = path.substr(0, at);
    const bool driveRoot = !folder.empty() && folder.back() == ':';
    if (!folder.empty() && !driveRoot && !platform::directoryExists(folder) && !platform::createDirectory(folder) &&
        !platform::directoryExists(folder))
      return false;
    if (at == std::string::npos) return platform::directoryExists(path);
  }
}

class Restore {
 public:
  Restore(const std::vector<HistoryGroup>& groups, BackupDatabase& database, std::stop_token stop, RestoreSink& sink)
      : groups_(groups), database_(database), stop_(stop), sink_(sink) {
    for (const HistoryGroup& group : groups_)
      if (group.checked) total_ += group.items.size();
  }

  void Run() {
    RunPass(true);
    RunPass(false);
    for (size_t group = 0; group < groups_.size(); ++group) {
      if (!groups_[group].checked || groups_[group].items.empty()) continue;
      size_t restored = 0;
      for (const HitPosition& at : summary_.restored) restored += at.group == group;
      if (restored == groups_[group].items.size()) summary_.emptiedGroups.push_back(group);
    }
  }

  RestoreSummary& Summary() { return summary_; }

 private:
  // Pass 1: the folders; pass 2: the files and the registry items. Each group's changes are
  // written back when its part of the pass is done; its registry items reach the hives in one save
  // before that, and their rows go only with a save that succeeded.
  void RunPass(bool folders) {
    for (size_t group = 0; group < groups_.size(); ++group) {
      if (!groups_[group].checked) continue;
      std::optional<platform::RegistryBatch> batch;
      if (!folders) batch.emplace();
      bool anyRestored = false;
      for (size_t item = 0; item < groups_[group].items.size(); ++item) {
        if (stop_.stop_requested()) {
          summary_.stopped = true;
          break;
        }
        const HistoryItem& saved = groups_[group].items[item];
        if ((saved.kind == HistoryItem::Kind::Folder) != folders) continue;
        const bool restored = saved.kind == HistoryItem::Kind::Folder ? RestoreFolder(saved.rowId)
                              : saved.kind == HistoryItem::Kind::File ? RestoreFile(saved.rowId, {group, item})
                                                                      : RestoreRegistryItem(saved.rowId, {group, item});
        if (restored) {
          summary_.restored.push_back({group, item});
          anyRestored = true;
        }
        sink_.CountersChanged({++done_, total_, summary_.restored.size()});
      }
      if (batch) SaveRegistryItems(*batch);
      if (anyRestored) CleanUp(groups_[group]);
      database_.Commit();
      if (summary_.stopped) return;
    }
  }

  // Each restore answers true when the item's rows are gone (also when another program restored
  // it first) and false when it stays for a later attempt.
  bool RestoreFolder(int fileIdx) {
    CppSQLite3Query row = database_.Db().ExecuteQuery("SELECT path FROM spyware_dir WHERE file_idx=?;", {fileIdx});
    if (row.IsEof()) return true;
    const std::string path = row.GetString(0);
    row.Finalize();
    // Without its folder, none of the files saved from it could come back: the row stays.
    if (!CreateFolderPath(path)) return false;
    database_.Update("DELETE FROM spyware_dir WHERE file_idx=?;", {fileIdx});
    return true;
  }

  bool RestoreFile(int fileIdx, HitPosition at) {
    CppSQLite3Query row =
        database_.Db().ExecuteQuery("SELECT old_path, cur_path FROM spyware_file WHERE file_idx=?;", {fileIdx});
    if (row.IsEof()) return true;
    const std::string oldPath = row.GetString(0);
    const std::string copyPath = row.GetString(1);
    row.Finalize();
    // A copy that is gone cannot bring the file back: the row stays, so the history still says
    // what was taken away, and the caller is told.
    if (!platform::fileExists(copyPath)) {
      summary_.missingCopies.push_back({at, copyPath});
      return false;
    }
    if (common::UnprotectFile(copyPath, oldPath) != common::UnprotectOutcome::Written) return false;
    platform::setFileAttributes(oldPath, platform::FILE_ATTRIBUTE_NORMAL);
    // A class library registers itself again.
    if (std::optional<platform::Library> library = platform::Library::load(oldPath)) library->call("DllRegisterServer");
    platform::setFileAttributes(copyPath, platform::FILE_ATTRIBUTE_NORMAL);
    platform::deleteFile(copyPath);
    database_.Update("DELETE FROM spyware_file WHERE file_idx=?;", {fileIdx});
    return true;
  }

  // Saves the hives with the registry items the group restored. Their rows go when the save
  // succeeded; when it failed the hives are as they were, so the items are not restored and keep
  // their rows.
  void SaveRegistryItems(platform::RegistryBatch& batch) {
    const bool saved = batch.Commit() == platform::ERROR_SUCCESS;
    for (const RestoredItem& item : unsavedItems_) {
      if (saved) {
        database_.Update("DELETE FROM registry_regvalue WHERE reg_idx=?;", {item.regIdx});
        database_.Update("DELETE FROM spyware_registry WHERE reg_idx=?;", {item.regIdx});
        continue;
      }
      std::erase(summary_.restored, item.at);
    }
    if (!saved && !unsavedItems_.empty()) sink_.CountersChanged({done_, total_, summary_.restored.size()});
    unsavedItems_.clear();
  }

  bool RestoreRegistryItem(int regIdx, HitPosition at) {
    CppSQLite3Query row =
        database_.Db().ExecuteQuery("SELECT root, subkey FROM spyware_registry WHERE reg_idx = ?;", {regIdx});
    if (row.IsEof()) return true;
    const platform::HKEY root = RootKeyOf(row.GetInt(0));
    const std::string subKey = row.GetString(1);
    row.Finalize();
    if (!root) return false;
    std::vector<SavedValue> values;
    for (CppSQLite3Query rows = database_.Db().ExecuteQuery(
             "SELECT type, name, value FROM registry_regvalue WHERE reg_idx = ?;", {regIdx});
         !rows.IsEof(); rows.NextRow())
      values.push_back({rows.GetString(1), rows.GetInt(0), rows.GetString(2)});
    platform::HKEY key = nullptr;
    if (platform::RegCreateKeyEx(root, subKey, platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE, &key) !=
        platform::ERROR_SUCCESS)
      return false;
    long written = platform::ERROR_SUCCESS;
    try {
      written = WriteSavedValues(key, values);
    } catch (...) {
      platform::RegCloseKey(key);
      throw;
    }
    platform::RegCloseKey(key);
    // A value the registry refused would be lost with its rows: they stay for a later attempt.
    if (written != platform::ERROR_SUCCESS) return false;
    unsavedItems_.push_back({regIdx, at});  // its rows go with the group's save
    return true;
  }

  // A run's backup row goes once nothing of it is left.
  void CleanUp(const HistoryGroup& group) {
    for (const int idx : group.idxs) {
      bool empty = true;
      for (const char* table : {"spyware_file", "spyware_registry", "spyware_dir"})
        empty = empty && database_.Db().ExecuteScalar(std::string("SELECT count(*) FROM ") + table +
                                                      " WHERE idx=" + std::to_string(idx) + ";") == 0;
      if (empty) database_.Update("DELETE FROM spyware_backup WHERE idx=?;", {idx});
    }
  }

  const std::vector<HistoryGroup>& groups_;
  BackupDatabase& database_;
  std::stop_token stop_;
  RestoreSink& sink_;
  RestoreSummary summary_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  // The group's registry items written into its batch, not yet saved.
  struct RestoredItem {
    int regIdx;
    HitPosition at;
  };
  std::vector<RestoredItem> unsavedItems_;
};

}  // namespace

std::vector<HistoryGroup> LoadHistory(const std::string& installDir, std::string* error) {
  std::vector<HistoryGroup> groups;
  try {
    BackupDatabase database(installDir);
    CppSQLite3DB& db = database.Db();
    for (CppSQLite3Query runs =
             db.ExecuteQuery("SELECT idx, time, spyware_name FROM spyware_backup ORDER BY time DESC;");
         !runs.IsEof(); runs.NextRow()) {
      const int idx = runs.GetInt(0);
      const std::string title = runs.GetString(1) + kTitleSeparator + runs.GetString(2);
      auto group = std::find_if(groups.begin(), groups.end(), [&](const HistoryGroup& g) { return g.title == title; });
      if (group == groups.end()) group = groups.insert(groups.end(), HistoryGroup{title, {}, false, {}});
      group->idxs.push_back(idx);
      for (CppSQLite3Query rows = db.ExecuteQuery("SELECT file_idx, path FROM spyware_dir WHERE idx=?;", {idx});
           !rows.IsEof(); rows.NextRow())
        group->items.push_back({HistoryItem::Kind::Folder, idx, rows.GetInt(0), rows.GetString(1)});
      for (CppSQLite3Query rows =
               db.ExecuteQuery("SELECT file_idx, old_path, cur_path FROM spyware_file WHERE idx=?;", {idx});
           !rows.IsEof(); rows.NextRow())
        group->items.push_back({HistoryItem::Kind::File, idx, rows.GetInt(0), rows.GetString(1)});
      for (CppSQLite3Query rows =
               db.ExecuteQuery("SELECT reg_idx, root, subkey FROM spyware_registry WHERE idx=?;", {idx});
           !rows.IsEof(); rows.NextRow())
        group->items.push_back(
            {HistoryItem::Kind::Registry, idx, rows.GetInt(0), RootName(rows.GetInt(1)) + "\\" + rows.GetString(2)});
    }
  } catch (const std::exception& failure) {
    // The history shows what was read before the error, and the caller is told of it.
    if (error) *error = failure.what();
  }
  return groups;
}

RestoreSummary RestoreGroups(const std::vector<HistoryGroup>& groups, const std::string& installDir,
                             std::stop_token stop, RestoreSink& sink) {
  RestoreSummary summary;
  // Files put back beside registry values that a wineserver then writes over would leave each
  // program half restored: nothing is begun.
  summary.refusal = platform::RegistryWriteRefusal();
  if (!summary.refusal.empty()) {
    sink.Finished(summary);
    return summary;
  }
  try {
    BackupDatabase database(installDir, stop);
    Restore restore(groups, database, stop, sink);
    try {
      restore.Run();
    } catch (const CppSQLite3Exception& error) {
      restore.Summary().databaseError = error.Message();
    } catch (const BackupWriteFailed& error) {
      restore.Summary().databaseError = error.what();
    } catch (const std::exception&) {
      // A standard error (a saved binary value that does not decode) ends the restore silently.
    }
    summary = std::move(restore.Summary());
  } catch (const CppSQLite3Exception& error) {
    summary.databaseError = error.Message();
  } catch (const std::exception& error) {
    // The backup database could not be read or written back.
    summary.databaseError = error.what();
  }
  sink.Finished(summary);
  return summary;
}

}  // namespace spyware
