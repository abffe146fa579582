#include "tunedesk/virus/quarantine.h"

#include "common/message_box.h"
#include "common/protected_db/protected_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/windows_path.h"
#include "platform/machine_bounds.h"
#include "tunedesk/virus/statement_batch.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

namespace {

bool HeldByAnotherProgram(long error) {
  return error == platform::ERROR_ACCESS_DENIED || error == platform::ERROR_SHARING_VIOLATION;
}

}  // namespace

namespace {

// Treats one row; the statement of a quarantined file joins the batch.
void TreatRow(size_t index, const VirusScanResult& row, int historyIdx, const std::string& installDir,
              VirusResultList& results, StatementBatch& batch, VirusScanSink& sink) {
  // A row reached through a link names the link; the bytes lie in the file it leads to, which is
  // the one quarantined (removing the link would leave them where they are).
  std::string source = row.Path();
  if (const auto reached = platform::reachFile(source); reached && !reached->finalPath.empty()) source = reached->finalPath;
  sink.Phase(0, row.folder);
  sink.CurrentItem(row.fileName);
  results.SetTreatment(index, TreatmentState::Treating);
  sink.RowChanged(index, results.Row(index));

  // A file outside the machine (a host library, a folder reached through the host's root) is never
  // deleted, whatever matched it.
  if (!platform::isInsideMachine(source)) {
    results.SetTreatment(index, TreatmentState::Failed);
    sink.RowChanged(index, results.Row(index));
    return;
  }
  const QuarantineCopy copy = MakeQuarantineCopy(installDir, source);
  long failure = copy.error;
  if (copy.made) {
    platform::setFileAttributes(source, platform::FILE_ATTRIBUTE_NORMAL);
    if (platform::deleteFile(source)) {
      batch.Add(
          "INSERT INTO deleted_file (idx, history_idx, virus_name, old_path, cur_path) "
          "VALUES ((SELECT COALESCE(max(idx), 0) FROM deleted_file) + 1, ?, ?, ?, ?);",
          {historyIdx, row.virusName, source, copy.path});
      results.SetTreatment(index, TreatmentState::Treated);
      sink.RowChanged(index, results.Row(index));
      return;
    }
    failure = platform::lastError();
    platform::deleteFile(copy.path);
  }
  // The file stays where it is; a program holding it is ended so that the next attempt works.
  if (HeldByAnotherProgram(failure)) EndProcessesHolding(row.fileName);
  results.SetTreatment(index, TreatmentState::Failed);
  sink.RowChanged(index, results.Row(index));
}

}  // namespace

void TreatResults(VirusResultList& results, CppSQLite3DB& history, const std::string& installDir,
                  std::atomic<int>& state, VirusScanSink& sink) {
  if (!BeginTreatment(results, state, sink)) return;
  TreatCheckedRows(results, history, installDir, sink);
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
                      VirusScanSink& sink) {
  StatementBatch batch;
  try {
    EnsureQuarantineFolder(installDir);
    const int historyIdx = history.ExecuteScalar("SELECT max(idx) FROM scan_history;");
    // The count is read again before each row: the list may grow meanwhile.
    for (size_t index = 0; index < results.Count(); ++index) {
      const VirusScanResult row = results.Row(index);
      if (!row.checked || row.treatment == TreatmentState::Treated) continue;
      TreatRow(index, row, historyIdx, installDir, results, batch, sink);
    }
  } catch (const CppSQLite3Exception&) {
    sink.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  } catch (const std::exception&) {
    // A standard error (the digest, the quarantine folder) ends the treatment without a word.
  } catch (...) {
    sink.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  }
  // The rows of the files quarantined so far are written even when the loop ended early.
  try {
    batch.Run(history);
  } catch (const CppSQLite3Exception&) {
    // The copies stay in the quarantine folder; the user learns that the history misses them.
    sink.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  }
  sink.ShowMessage(IDS_VIRUS_TREAT_DONE, common::MB_ICONINFORMATION);
  sink.Phase(0, {});
  sink.CurrentItem({});
  sink.CountersChanged({});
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

void RestoreQuarantined(std::vector<QuarantineEntry>& entries, CppSQLite3DB& history, std::stop_token stop) {
  StatementBatch batch;
  try {
    // From the bottom up, so removing an entry never moves one not yet visited.
    for (size_t index = entries.size(); index-- > 0 && !stop.stop_requested();) {
      const QuarantineEntry& entry = entries[index];
      if (!entry.checked) continue;
      if (common::UnprotectFile(entry.curPath, entry.oldPath) != common::UnprotectOutcome::Written) continue;
      platform::setFileAttributes(entry.oldPath, platform::FILE_ATTRIBUTE_NORMAL);
      platform::setFileAttributes(entry.curPath, platform::FILE_ATTRIBUTE_NORMAL);
      platform::deleteFile(entry.curPath);
      batch.Add("DELETE FROM deleted_file WHERE idx = ?;", {entry.idx});
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    }
    batch.Run(history);
  } catch (const std::exception&) {
    // Database and standard errors end the restore without a word.
  }
}

}  // namespace virus
