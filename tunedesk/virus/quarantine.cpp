#include "tunedesk/virus/quarantine.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/message_box.h"
#include "common/protected_db/protected_file.h"
#include "common/system/process_api.h"
#include "platform/files.h"
#include "tunedesk/virus/statement_batch.h"
#include "tunedesk/virus/virus_ids.h"

namespace virus {

namespace {

constexpr const char* kQuarantineExtension = ".zf";
// How many later seconds a copy waits for when its name is taken.
constexpr int kNameAttempts = 3;

bool HeldByAnotherProgram(long error) {
  return error == platform::ERROR_ACCESS_DENIED || error == platform::ERROR_SHARING_VIOLATION;
}

// Sleeps until the wall clock shows a later second than `after`.
void WaitForSecondAfter(std::time_t after) {
  while (std::time(nullptr) <= after) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

std::string QuarantineFolder(const std::string& installDir) { return installDir + "\\file_backup"; }

bool EnsureQuarantineFolder(const std::string& installDir) {
  const std::string folder = QuarantineFolder(installDir);
  return platform::directoryExists(folder) || platform::createDirectory(folder);
}

std::string CtimeText(std::time_t moment) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&moment, &local);
  char text[64];
  // The C standard's asctime layout, without the locale's names.
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[local.tm_wday % 7], kMonths[local.tm_mon % 12],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 1900 + local.tm_year);
  return text;
}

std::string UpperHexMd5(std::string_view bytes) {
  const auto md5 = Botan::HashFunction::create_or_throw("MD5");
  md5->update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return Botan::hex_encode(md5->final(), true);
}

std::string QuarantineFileName(const std::string& path, std::time_t moment) {
  return UpperHexMd5(path + CtimeText(moment)) + kQuarantineExtension;
}

QuarantineCopy MakeQuarantineCopy(const std::string& installDir, const std::string& path) {
  QuarantineCopy copy;
  std::time_t moment = std::time(nullptr);
  for (int attempt = 0;; ++attempt) {
    copy.path = QuarantineFolder(installDir) + "\\" + QuarantineFileName(path, moment);
    if (!platform::fileExists(copy.path)) break;
    if (attempt + 1 == kNameAttempts) {
      copy.error = platform::ERROR_ALREADY_EXISTS;
      return copy;
    }
    WaitForSecondAfter(moment);
    moment = std::time(nullptr);
  }
  copy.made = common::ProtectFile(path, copy.path) == common::ProtectOutcome::Protected;
  if (!copy.made) copy.error = platform::lastError();
  return copy;
}

void EndProcessesHolding(const std::string& fileName) {
  common::TerminateProcessByFileName(fileName);
  common::TerminateProcessesUsingModule(fileName);
}

namespace {

// Treats one row; the statement of a quarantined file joins the batch.
void TreatRow(size_t index, const VirusScanResult& row, int historyIdx, const std::string& installDir,
              VirusResultList& results, StatementBatch& batch, VirusScanObserver& observer) {
  const std::string source = row.Path();
  observer.SetLabel(IDC_VIRUS_PHASE, row.folder);
  observer.SetLabel(IDC_VIRUS_FILE, row.fileName);
  results.SetTreatment(index, TreatmentState::Treating);
  observer.ResultChanged(index, results.Row(index));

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
      observer.ResultChanged(index, results.Row(index));
      observer.PostMessage(WM_VIRUS_REPAINT);
      return;
    }
    failure = platform::lastError();
    platform::deleteFile(copy.path);
  }
  // The file stays where it is; a program holding it is ended so that the next attempt works.
  if (HeldByAnotherProgram(failure)) EndProcessesHolding(row.fileName);
  results.SetTreatment(index, TreatmentState::Failed);
  observer.ResultChanged(index, results.Row(index));
}

}  // namespace

void TreatResults(VirusResultList& results, CppSQLite3DB& history, const std::string& installDir,
                  std::atomic<int>& state, VirusScanObserver& observer) {
  if (results.Count() == 0) {
    observer.ShowMessage(IDS_VIRUS_NOTHING_TO_TREAT, common::MB_ICONINFORMATION);
    return;
  }
  int idle = kScanIdle;
  if (!state.compare_exchange_strong(idle, kScanTreating)) {
    observer.ShowMessage(IDS_VIRUS_BUSY, common::MB_ICONINFORMATION);
    return;
  }
  StatementBatch batch;
  try {
    EnsureQuarantineFolder(installDir);
    const int historyIdx = history.ExecuteScalar("SELECT max(idx) FROM scan_history;");
    // The count is read again before each row: the list may grow meanwhile.
    for (size_t index = 0; index < results.Count(); ++index) {
      const VirusScanResult row = results.Row(index);
      if (!row.checked || row.treatment == TreatmentState::Treated) continue;
      TreatRow(index, row, historyIdx, installDir, results, batch, observer);
    }
  } catch (const CppSQLite3Exception&) {
    observer.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  } catch (const std::exception&) {
    // A standard error (the digest, the quarantine folder) ends the treatment without a word.
  } catch (...) {
    observer.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  }
  // The rows of the files quarantined so far are written even when the loop ended early.
  try {
    batch.Run(history);
  } catch (const CppSQLite3Exception&) {
    // The copies stay in the quarantine folder; the user learns that the history misses them.
    observer.ShowMessage(IDS_VIRUS_ERROR, common::MB_OK);
  }
  observer.ShowMessage(IDS_VIRUS_TREAT_DONE, common::MB_ICONINFORMATION);
  observer.SetLabel(IDC_VIRUS_PHASE, "");
  observer.SetLabel(IDC_VIRUS_FILE, "");
  observer.SetLabel(IDC_VIRUS_ELAPSED, "");
  observer.TreatmentFinished();
  // Idle only once the batch is written: the window may close (and close the database) from then on.
  state = kScanIdle;
  observer.PostMessage(WM_VIRUS_REPAINT);
}

std::string QuarantineEntry::FileName() const {
  const size_t cut = oldPath.find_last_of("\\/");
  return cut == std::string::npos ? oldPath : oldPath.substr(cut + 1);
}

std::string QuarantineEntry::Folder() const {
  const size_t cut = oldPath.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : oldPath.substr(0, cut + 1);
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

void RestoreQuarantined(std::vector<QuarantineEntry>& entries, CppSQLite3DB& history) {
  StatementBatch batch;
  try {
    // From the bottom up, so removing an entry never moves one not yet visited.
    for (size_t index = entries.size(); index-- > 0;) {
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
