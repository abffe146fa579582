#include "tunedesk/virus/quarantine.h"

#include <optional>

#include "common/message_box.h"
#include "common/protected_db/protected_file.h"
#include "common/system/process_api.h"
#include "platform/files.h"
#include "platform/machine_bounds.h"
#include "platform/paths.h"
#include "platform/windows_path.h"
#include "tunedesk/virus/statement_batch.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

namespace {

bool HeldByAnotherProgram(long error) {
  return error == platform::ERROR_ACCESS_DENIED || error == platform::ERROR_SHARING_VIOLATION;
}

}  // namespace

namespace {

// A checked row whose file has a quarantine copy and is not yet deleted.
struct StagedRow {
  size_t index = 0;
  std::string source;  // the file that holds the bytes
  std::string copy;
};

void ShowRow(size_t index, TreatmentState state, VirusResultList& results, VirusScanSink& sink) {
  results.SetTreatment(index, state);
  sink.RowChanged(index, results.Row(index));
}

// Copies the row's file into the quarantine; nullopt (the row shows "failed") when it stays as it is.
std::optional<StagedRow> StageRow(size_t index, const VirusScanResult& row, const std::string& installDir,
                                  VirusResultList& results, VirusScanSink& sink) {
  // A row reached through a link names the link; the bytes lie in the file it leads to, which is
  // the one quarantined (removing the link would leave them where they are).
  std::string source = row.Path();
  if (const auto reached = platform::reachFile(source); reached && !reached->finalPath.empty())
    source = reached->finalPath;
  sink.Phase(0, row.folder);
  sink.CurrentItem(row.fileName);
  ShowRow(index, TreatmentState::Treating, results, sink);

  // A file outside the machine (a host library, a folder reached through the host's root) is never
  // deleted, whatever matched it.
  if (!platform::isInsideMachine(source)) {
    ShowRow(index, TreatmentState::Failed, results, sink);
    return std::nullopt;
  }
  const QuarantineCopy copy = MakeQuarantineCopy(installDir, source);
  if (copy.made) return StagedRow{index, source, copy.path};
  // The file stays where it is; a program holding it is ended so that the next attempt works.
  if (HeldByAnotherProgram(copy.error)) common::TerminateProcessesUsingFile(source);
  ShowRow(index, TreatmentState::Failed, results, sink);
  return std::nullopt;
}

// Removes the copies of files that stay in their place.
void DropCopies(const std::vector<StagedRow>& staged) {
  for (const StagedRow& file : staged) {
    platform::setFileAttributes(file.copy, platform::FILE_ATTRIBUTE_NORMAL);
    platform::deleteFile(file.copy);
  }
}

// Deletes the staged files; those that stay are answered, their rows showing "failed".
std::vector<StagedRow> DeleteStagedFiles(const std::vector<StagedRow>& staged, VirusResultList& results,
                                         VirusScanSink& sink) {
  std::vector<StagedRow> stayed;
  for (const StagedRow& file : staged) {
    const VirusScanResult row = results.Row(file.index);
    sink.Phase(0, row.folder);
    sink.CurrentItem(row.fileName);
    platform::setFileAttributes(file.source, platform::FILE_ATTRIBUTE_NORMAL);
    if (platform::deleteFile(file.source)) {
      ShowRow(file.index, TreatmentState::Treated, results, sink);
      continue;
    }
    // A program holding the file is ended so that the next attempt works.
    if (HeldByAnotherProgram(platform::lastError())) common::TerminateProcessesUsingFile(file.source);
    ShowRow(file.index, TreatmentState::Failed, results, sink);
    stayed.push_back(file);
  }
  return stayed;
}

}  // namespace

void TreatResults(VirusResultList& results, CppSQLite3DB& history, const std::string& installDir,
                  std::atomic<int>& state, VirusScanSink& sink, const HistoryWriteBack& writeBack) {
  if (!BeginTreatment(results, state, sink)) return;
  TreatCheckedRows(results, history, installDir, sink, writeBack);
  state = kScanIdle;
  sink.TreatmentFinished();
}

bool BeginTreatment(const VirusResultList& results, std::atomic<int>& state, VirusScanSink& sink) {
  if (results.Count() == 0) {
    sink.ShowMessage(IDS_VIRUS_NOTHING_TO_TREAT, common::MB_ICONINFORMATION);
    return false;
  }
  int idle = kScanIdle;
  if (!state.compare_exchange_strong(idle, kScanTreating)) {
    sink.ShowMessage(IDS_VIRUS_BUSY, common::MB_ICONINFORMATION);
    return false;
  }
  return true;
}

void TreatCheckedRows(VirusResultList& results, CppSQLite3DB& history, const std::string& installDir,
                      VirusScanSink& sink, const HistoryWriteBack& writeBack) {
  const auto written = [&] { return !writeBack || writeBack(); };
  std::vector<StagedRow> staged;
  int historyIdx = 0;
  try {
    EnsureQuarantineFolder(installDir);
    historyIdx = history.ExecuteScalar("SELECT max(idx) FROM scan_history;");
    // The count is read again before each row: the list may grow meanwhile.
    for (size_t index = 0; index < results.Count(); ++index) {
      const VirusScanResult row = results.Row(index);
      if (!row.checked || row.treatment == TreatmentState::Treated) continue;
      if (auto file = StageRow(index, row, installDir, results, sink)) staged.push_back(std::move(*file));
    }
  } catch (const CppSQLite3Exception&) {
    sink.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  } catch (const std::exception&) {
    // A standard error (the digest, the quarantine folder) ends the copying without a word.
  } catch (...) {
    sink.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  }

  if (!staged.empty()) {
    // The rows of the copies reach the history's file before any file is deleted: a program ended
    // at any moment leaves each file in its place or listed with a copy that restores it.
    bool recorded = false;
    try {
      StatementBatch batch;
      for (const StagedRow& file : staged)
        batch.Add(
            "INSERT INTO deleted_file (idx, history_idx, virus_name, old_path, cur_path) "
            "VALUES ((SELECT COALESCE(max(idx), 0) FROM deleted_file) + 1, ?, ?, ?, ?);",
            {historyIdx, results.Row(file.index).virusName, file.source, file.copy});
      batch.Run(history);
      recorded = written();
    } catch (const CppSQLite3Exception&) {}
    if (!recorded) {
      // Unlisted, the copies could never be restored: the files stay and the copies go.
      DropCopies(staged);
      for (const StagedRow& file : staged) ShowRow(file.index, TreatmentState::Failed, results, sink);
      sink.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
    } else if (const std::vector<StagedRow> stayed = DeleteStagedFiles(staged, results, sink); !stayed.empty()) {
      // A file that stays takes its row back, and its copy goes once the history no longer names
      // it; while it does, restoring the copy would only give back the bytes the file still has.
      bool dropped = false;
      try {
        StatementBatch batch;
        for (const StagedRow& file : stayed) batch.Add("DELETE FROM deleted_file WHERE cur_path = ?;", {file.copy});
        batch.Run(history);
        dropped = written();
      } catch (const CppSQLite3Exception&) {}
      if (dropped)
        DropCopies(stayed);
      else
        sink.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
    }
  }
  sink.ShowMessage(IDS_VIRUS_TREAT_DONE, common::MB_ICONINFORMATION);
  sink.Phase(0, {});
  sink.CurrentItem({});
  sink.CountersChanged({});
}

HistoryWriteBack WriteBackOf(common::CProtectedDB& history) {
  return [&history] {
    try {
      history.Save(true);
      return true;
    } catch (const std::exception&) {
      // The rows of files that were not deleted must never be taken up by a later opening.
      history.DropKeptChanges();
      return false;
    }
  };
}

std::string QuarantineEntry::FileName() const { return std::string(platform::leafName(oldPath)); }

std::string QuarantineEntry::Folder() const {
  // With its trailing separator: the path less its leaf.
  return oldPath.substr(0, oldPath.size() - platform::leafName(oldPath).size());
}

std::vector<QuarantineEntry> LoadQuarantineHistory(CppSQLite3DB& history) {
  std::vector<QuarantineEntry> entries;
  try {
    CppSQLite3Query rows = history.ExecuteQuery(
        "SELECT deleted_file.idx, time, virus_name, old_path, cur_path FROM scan_history "
        "LEFT JOIN deleted_file ON scan_history.idx = deleted_file.history_idx;");
    for (; !rows.IsEof(); rows.NextRow()) {
      if (rows.IsNull(0) || rows.IsNull(3) || rows.IsNull(4)) continue;  // a scan that quarantined nothing
      QuarantineEntry entry;
      entry.idx = rows.GetInt(0);
      entry.scanTime = rows.GetString(1);
      entry.virusName = rows.GetString(2);
      entry.oldPath = rows.GetString(3);
      entry.curPath = rows.GetString(4);
      entries.push_back(std::move(entry));
    }
  } catch (const CppSQLite3Exception&) {
    // The list shows what was read before the error.
  }
  return entries;
}

void RestoreQuarantined(std::vector<QuarantineEntry>& entries, CppSQLite3DB& history, std::stop_token stop,
                        const HistoryWriteBack& writeBack) {
  StatementBatch batch;
  std::vector<std::string> copies;  // of the entries restored
  try {
    // From the bottom up, so removing an entry never moves one not yet visited.
    for (size_t index = entries.size(); index-- > 0 && !stop.stop_requested();) {
      const QuarantineEntry& entry = entries[index];
      if (!entry.checked) continue;
      if (common::UnprotectFile(entry.curPath, entry.oldPath) != common::UnprotectOutcome::Written) continue;
      platform::setFileAttributes(entry.oldPath, platform::FILE_ATTRIBUTE_NORMAL);
      batch.Add("DELETE FROM deleted_file WHERE idx = ?;", {entry.idx});
      copies.push_back(entry.curPath);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    }
    batch.Run(history);
    // A copy goes only once no row in the history's file names it: while one does, restoring it
    // again gives back the bytes the file already has.
    if (writeBack && !writeBack()) return;
  } catch (const std::exception&) {
    // Database and standard errors end the restore without a word; the copies stay with their rows.
    return;
  }
  for (const std::string& copy : copies) {
    platform::setFileAttributes(copy, platform::FILE_ATTRIBUTE_NORMAL);
    platform::deleteFile(copy);
  }
}

}  // namespace virus
