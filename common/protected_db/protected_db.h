#pragma once
// Protected databases opened through working copies: the protected file is unprotected into a
// plain database, the callers work on it through Database(), and changes are protected back.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/protected_file.h"
#include "common/protected_db/protected_file_lock.h"
#include "common/protected_db/protected_journal.h"
#include "common/protected_db/working_copies.h"

namespace common {

// A database read from a protected file (or a plain database file) and, with write-back, protected
// back by Save and at destruction.
//
// With write-back the object holds the protected file's writers' lock (protected_file_lock.h) from
// before it reads the file until its changes are written back or given up (a Save without reopen,
// Discard, destruction), so another program of the suite waits for it, or fails with
// ProtectedFileInUse after kProtectedFileLockWait.
//
// Failures raise std::runtime_error with the texts "GetTempPath Fail", "GetTempFileName Fail",
// "DeleteFile Error : <path>" (the protected file could not be replaced) and
// "EncryptFile Error : <path> - <working copy>" (the working copy could not be protected, or the
// protected file could not be read when it was opened and is therefore never overwritten); the
// database layer raises CppSQLite3Exception. In every failure the protected file keeps its content.
// When changes cannot be written back, the working copy is kept as a pending copy
// (working_copies.h), the error's text ends with where it is, and the next opening for changes
// takes it up: nothing is written back again until then.
//
// The working copy of an opening that only reads, and of one with Journal, is held in memory in
// place of its file (sqlite_storage_vfs.h): nothing is written for it, and nothing of it is in the
// clear on the disk, until it grows past the room it came with (then its file takes it) or is
// written back whole or kept (then its file is written first). Other working copies are files.
//
// Every opening reads the protected file's journal with it (protected_journal.h). An opening for
// changes with Journal writes its changes back as a record of the journal when they are few beside
// the file (a scan's history row), and the whole file otherwise, which drops the journal; changes
// a record cannot carry (a table without a primary key, a new table) are written back whole.
class CProtectedDB {
 public:
  enum class WriteBackForm { Whole, Journal };

  // isProtected false: path is a plain database, opened in place. passPhrase: another pass phrase
  // than the system's own.
  CProtectedDB(const std::string& path, bool writeBack, bool isProtected = true,
               std::optional<std::string> passPhrase = std::nullopt, WriteBackForm form = WriteBackForm::Whole);
  ~CProtectedDB();
  CProtectedDB(const CProtectedDB&) = delete;
  CProtectedDB& operator=(const CProtectedDB&) = delete;

  // Closes the connection and protects the working copy back over the protected file; with reopen,
  // opens the working copy again, which holds what the protected file now holds (the lock kept it so).
  void Save(bool reopen = false);
  // How the next write-backs go (the form given at construction until then).
  void SetWriteBackForm(WriteBackForm form) { form_ = form; }
  // Closes the connection without writing back, now or at destruction (a plain database already
  // holds every change made).
  void Discard();
  // After a Save that failed: removes the pending copy it kept, for a caller that undoes what the
  // changes record (puts treated files back), so that they are never taken up later.
  void DropKeptChanges();

  // How the protected file was last read into the working copy (Written for a plain database).
  // A protected file that exists but was not deciphered opens as an empty database and is never
  // written back.
  UnprotectOutcome LastUnprotectOutcome() const { return unprotectOutcome_; }
  // Why the protected file was not deciphered, in words for a message (empty otherwise).
  const std::string& LastUnprotectProblem() const { return unprotectProblem_; }
  // The pending copy of an earlier failed write-back that this opening took up, if any.
  const std::optional<std::string>& TakenUpPendingCopy() const { return takenUpPendingCopy_; }

  // The working copy's connection.
  CppSQLite3DB& Database() { return db_; }

 private:
  void UnprotectAndOpen();
  // After a write-back with reopen: the working copy opened again.
  void ReopenSaved(bool writtenWhole);
  bool MayWriteBack() const;
  // Appends the recorded changes to the journal when they may go there; true when nothing more is
  // to be written back.
  bool WriteToJournal(const std::optional<std::string>& changes);
  // Reads the protected file's digest and length after it was written whole.
  void NoteWrittenFile();
  void StartRecording();
  // Keeps the working copy as a pending copy; the words that tell where it went.
  std::string KeepChanges();
  void Finish();

  CppSQLite3DB db_;
  std::string path_;
  std::optional<ProtectedFileLock> lock_;
  std::optional<WorkingCopy> workingCopy_;
  std::string workingCopyPath_;
  std::optional<std::string> contentDigest_;  // what the protected file held when it was read
  uint64_t protectedLength_ = 0;              // its length then
  WriteBackForm form_;
  // The working copy holds the protected file and the first journalLength_ bytes of its journal,
  // and nothing else (no pending copy): its next changes may go to the journal.
  bool journalCurrent_ = false;
  uint64_t journalLength_ = 0;
  std::unique_ptr<ChangeRecorder> recorder_;  // with Journal, while the working copy is open
  std::optional<std::string> takenUpPendingCopy_;
  std::optional<std::string> keptPendingCopy_;  // made by the last failed Save
  bool writeBack_;
  bool protected_;
  std::optional<std::string> passPhrase_;
  UnprotectOutcome unprotectOutcome_ = UnprotectOutcome::Written;
  std::string unprotectProblem_;
  bool savedAndClosed_ = false;  // nothing left for the destructor to write back
};

// A protected database read whole into a private memory database; its temporary working copy is
// removed at once.
class CProtectedMemoryDB {
 public:
  explicit CProtectedMemoryDB(const std::string& path);
  ~CProtectedMemoryDB();
  CProtectedMemoryDB(const CProtectedMemoryDB&) = delete;
  CProtectedMemoryDB& operator=(const CProtectedMemoryDB&) = delete;

  CppSQLite3DB& Database() { return db_; }

 private:
  CppSQLite3DB db_;
  std::string path_;
  std::optional<WorkingCopy> temporary_;  // gone once its content is in memory
};

}  // namespace common
