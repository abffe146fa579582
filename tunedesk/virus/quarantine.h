#pragma once
// Quarantine: an infected file stored encrypted (the protected-file format, under the system's own
// pass phrase) in InstallDir\file_backup under a generated name, deleted from its place, and recorded
// in deleted_file of the virus history database; the history of those files and their restore.
#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/protected_db.h"
#include "common/quarantine/quarantine_copy.h"
#include "tunedesk/virus/scan_results.h"
#include "tunedesk/virus/scan_sink.h"

namespace virus {

// The quarantine copies themselves (folder, names, encryption, ending the programs that hold a
// file) are shared with the other quarantining engines: common/quarantine.
using common::CtimeText;
using common::EnsureQuarantineFolder;
using common::MakeQuarantineCopy;
using common::QuarantineCopy;
using common::QuarantineFileName;
using common::QuarantineFolder;
using common::UpperHexMd5;

// Writes the history database's changes so far to its file; false when the file could not take
// them, and then they are given up (never taken up by a later opening). The database stays open
// for more statements after a write-back that worked.
using HistoryWriteBack = std::function<bool()>;

// The write-back of a history opened through a protected file: Save with reopen; on a failure the
// changes it kept for the next opening are dropped.
HistoryWriteBack WriteBackOf(common::CProtectedDB& history);

// The treatment of the checked rows of a finished scan (command 1188 when not scanning), on the
// caller's thread: BeginTreatment, TreatCheckedRows, the idle state and the sink's
// TreatmentFinished. The scan session runs the same steps with the work on its worker.
void TreatResults(VirusResultList& results, CppSQLite3DB& history, const std::string& installDir,
                  std::atomic<int>& state, VirusScanSink& sink, const HistoryWriteBack& writeBack = {});

// Takes the run state from 2 (idle) to 1 (treating); false, with text 5286 for an empty list or
// text 5287 for any other state, when no treatment may begin.
bool BeginTreatment(const VirusResultList& results, std::atomic<int>& state, VirusScanSink& sink);

// Each checked row not yet treated, in two rounds. First every file is copied into the quarantine
// (the row shows "treating"), the deleted_file rows of the copies, with the largest scan_history
// idx, are inserted in one transaction and written back; only then are the files deleted (rows
// "treated"). A file whose copy could not be made is never deleted, and one that could not be
// deleted takes its row back (written back again) before its copy is removed: both rows show
// "failed" (text 5100); when the file was held (access denied or sharing violation) the processes
// holding it are ended first, so treating the row again works. When the rows cannot be recorded no
// file is deleted, the copies are removed and text 5030 is shown. Then text 5285 is shown and the
// labels cleared. So a program ended at any moment leaves every file in its place or listed with a
// copy that restores it.
//
// writeBack: how the rows reach the history's file; empty for a database that keeps each statement
// as it runs (a plain database file).
void TreatCheckedRows(VirusResultList& results, CppSQLite3DB& history, const std::string& installDir,
                      VirusScanSink& sink, const HistoryWriteBack& writeBack = {});

// One quarantined file of the history list.
struct QuarantineEntry {
  int idx = 0;           // deleted_file.idx
  std::string scanTime;  // scan_history.time of the scan that found it
  std::string virusName;
  std::string oldPath;  // where it was
  std::string curPath;  // its copy in the quarantine folder
  bool checked = false;

  std::string FileName() const;  // of oldPath, with extension
  std::string Folder() const;    // of oldPath, drive and folder with the trailing backslash
};

// Every quarantined file with the time of its scan, in the order of the join of scan_history and
// deleted_file; scans that quarantined nothing give no entry. A database error ends the list where
// it happened (the entries read so far are answered).
std::vector<QuarantineEntry> LoadQuarantineHistory(CppSQLite3DB& history);

// Restores the checked entries, from the last to the first: the copy is decrypted over the old path
// and the entry leaves the list. An entry whose copy cannot be decrypted there (its folder is gone)
// stays with its row and copy. A stop is noticed before each entry: the entries not reached stay.
// The row deletions of the entries restored run in one transaction at the end and are written back
// through writeBack (empty: the database keeps each statement as it runs); only then are their
// copies deleted, so a program ended at any moment leaves every row naming a copy. A database error
// ends the restore silently, the copies staying with their rows.
void RestoreQuarantined(std::vector<QuarantineEntry>& entries, CppSQLite3DB& history, std::stop_token stop = {},
                        const HistoryWriteBack& writeBack = {});

}  // namespace virus
