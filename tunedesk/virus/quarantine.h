#pragma once
// Quarantine: an infected file stored encrypted (the protected-file format, under the system's own
// pass phrase) in InstallDir\file_backup under a generated name, deleted from its place, and recorded
// in deleted_file of the virus history database; the history of those files and their restore.
#include <atomic>
#include <string>
#include <vector>

#include "common/database/CppSQLite3.h"
#include "common/quarantine/quarantine_copy.h"
#include "tunedesk/virus/scan_observer.h"
#include "tunedesk/virus/scan_results.h"

namespace virus {

// The quarantine copies themselves (folder, names, encryption, ending the programs that hold a
// file) are shared with the other quarantining engines: common/quarantine.
using common::CtimeText;
using common::EndProcessesHolding;
using common::EnsureQuarantineFolder;
using common::MakeQuarantineCopy;
using common::QuarantineCopy;
using common::QuarantineFileName;
using common::QuarantineFolder;
using common::UpperHexMd5;

// The treatment of the checked rows of a finished scan (command 1188 when not scanning), on the
// caller's thread (the window's treatment worker). State 2 (idle) becomes 1 for the treatment and
// 2 again at its end; any other state refuses with text 5287, an empty list with text 5286.
// Each checked row not yet treated: the copy is made, the file deleted, a deleted_file row queued
// with the largest scan_history idx; the rows are written in one transaction at the end. A file
// whose copy could not be made is never deleted, and a copy whose file could not be deleted is
// removed again: both rows show "failed" (text 5100); when the file was held (access denied or
// sharing violation) the processes holding it are ended first, so treating the row again works.
void TreatResults(VirusResultList& results, CppSQLite3DB& history, const std::string& installDir,
                  std::atomic<int>& state, VirusScanObserver& observer);

// One quarantined file of the history list.
struct QuarantineEntry {
  int idx = 0;             // deleted_file.idx
  std::string scanTime;    // scan_history.time of the scan that found it
  std::string virusName;
  std::string oldPath;     // where it was
  std::string curPath;     // its copy in the quarantine folder
  bool checked = false;

  std::string FileName() const;  // of oldPath, with extension
  std::string Folder() const;    // of oldPath, drive and folder with the trailing backslash
};

// Every quarantined file with the time of its scan, in the order of the join of scan_history and
// deleted_file; scans that quarantined nothing give no entry. A database error ends the list where
// it happened (the entries read so far are answered).
std::vector<QuarantineEntry> LoadQuarantineHistory(CppSQLite3DB& history);

// Restores the checked entries, from the last to the first: the copy is decrypted over the old path,
// then deleted with its deleted_file row, and the entry leaves the list. An entry whose copy cannot
// be decrypted there (its folder is gone) stays with its row and copy. The row deletions run in one
// transaction at the end; a database error ends the restore silently.
void RestoreQuarantined(std::vector<QuarantineEntry>& entries, CppSQLite3DB& history);

}  // namespace virus
