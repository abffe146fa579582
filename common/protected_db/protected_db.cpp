#include "common/protected_db/protected_db.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "common/database/sqlite_storage_vfs.h"
#include "common/protected_db/memory_zip.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace common {

namespace {

void OpenWorkingCopy(CppSQLite3DB& db, const std::string& path, bool deleteOnClose) {
  db.Open(path, deleteOnClose);
  // What lasts is the protected file, written back whole: the working copy's commits need not
  // wait for the disk.
  db.ExecuteUpdate("PRAGMA synchronous = OFF;");
}

// How large the journal may grow beside its protected file before the changes are written back
// whole: a share of the file, or a floor for small files, whose whole write-back costs little.
constexpr uint64_t kJournalShareOfFile = 4;
constexpr uint64_t kSmallestJournalLimit = 64u << 10;

// A protected file read whole: its bytes, or why not.
struct ProtectedFileRead {
  std::optional<std::string> bytes;
  bool missing = false;
  long error = 0;
};

ProtectedFileRead ReadProtectedFile(const std::string& path) {
  ProtectedFileRead read;
  read.bytes = platform::readWholeFile(path);
  if (!read.bytes) {
    read.error = platform::lastError();
    read.missing = read.error == platform::ERROR_FILE_NOT_FOUND || read.error == platform::ERROR_PATH_NOT_FOUND;
  }
  return read;
}

// How the content reaches the working copy: written into the file, or held in memory in its place
// (sqlite_storage_vfs.h), so that a working copy only the program's own connections read costs no
// write, and nothing of it is in the clear on the disk.
enum class ContentPlace { File, Memory };

// Writes the content of the protected file's bytes into the destination, as UnprotectFile does, or
// holds it in memory for the destination's connections.
UnprotectOutcome UnprotectRead(ProtectedFileRead& read, const std::string& destinationPath,
                               const std::optional<std::string>& passPhrase, std::string& whyNotDeciphered,
                               ContentPlace place = ContentPlace::File) {
  whyNotDeciphered.clear();
  if (read.missing) return UnprotectOutcome::Missing;
  if (!read.bytes) {
    whyNotDeciphered = "it cannot be read (error " + std::to_string(read.error) + ")";
    return UnprotectOutcome::NotDeciphered;
  }
  std::optional<std::string> content = UnprotectedContent(std::move(*read.bytes), passPhrase, whyNotDeciphered);
  read.bytes.reset();
  if (!content) return UnprotectOutcome::NotDeciphered;
  if (place == ContentPlace::Memory) {
    // A database grows by a few pages in most openings: it may within the content's room, and is
    // written into the file past it. Not held (the file is gone), it is written as before.
    if (const std::optional<std::filesystem::path> host = platform::toHostPath(destinationPath);
        host && HoldStorageImage(host->string(), std::move(*content), kInflatedEntryRoom))
      return UnprotectOutcome::Written;
  }
  return platform::writeWholeFile(destinationPath, *content) ? UnprotectOutcome::Written
                                                             : UnprotectOutcome::DestinationNotWritten;
}

// The working copy's file holds what its connections hold (a held image is written into it), for a
// reader of the file itself; false when it could not be written.
bool WriteHeldImage(const std::string& workingCopyPath) {
  const std::optional<std::filesystem::path> host = platform::toHostPath(workingCopyPath);
  return !host || WriteStorageImage(host->string());
}

// Applies the journal's records for the content digest to the database file at path; the length
// of the journal that applied.
uint64_t ApplyJournalTo(CppSQLite3DB& db, const std::optional<std::string>& journal, const std::string& contentDigest,
                        const std::optional<std::string>& passPhrase) {
  if (!journal) return 0;
  const JournalRecords records = ReadJournal(*journal, contentDigest, passPhrase);
  const size_t applied = ApplyJournal(db, records);
  return applied == 0 ? 0 : records.ends[applied - 1];
}

}  // namespace

CProtectedDB::CProtectedDB(const std::string& path, bool writeBack, bool isProtected,
                           std::optional<std::string> passPhrase, WriteBackForm form)
    : path_(path), form_(form), writeBack_(writeBack), protected_(isProtected), passPhrase_(std::move(passPhrase)) {
  if (!protected_) {
    db_.Open(path_, false);
    return;
  }
  // The lock comes first: what is read must be what no other writer is about to replace.
  if (writeBack_) lock_.emplace(path_);
  workingCopy_.emplace(WorkingCopy::Create());
  workingCopyPath_ = workingCopy_->path();
  try {
    UnprotectAndOpen();
  } catch (...) {
    db_.Close();
    workingCopy_.reset();
    throw;
  }
}

CProtectedDB::~CProtectedDB() {
  if (writeBack_ && !savedAndClosed_) {
    try {
      Save(false);
    } catch (...) {
      // A destructor cannot report; the protected file keeps its last content, and changes that
      // could not be written back wait in a pending copy.
    }
  }
  Finish();
  if (passPhrase_) Botan::secure_scrub_memory(passPhrase_->data(), passPhrase_->size());
}

void CProtectedDB::UnprotectAndOpen() {
  takenUpPendingCopy_.reset();
  unprotectProblem_.clear();
  journalCurrent_ = false;
  journalLength_ = 0;
  // The journal is read before the protected file (protected_journal.h).
  const std::optional<std::string> journal = platform::readWholeFile(JournalPathOf(path_));
  ProtectedFileRead read = ReadProtectedFile(path_);
  protectedLength_ = read.bytes ? read.bytes->size() : 0;
  contentDigest_.reset();
  if (read.bytes && (writeBack_ || journal))
    contentDigest_ = ContentDigestOf(*read.bytes);
  else if (read.missing)
    contentDigest_ = "new";
  if (writeBack_ && contentDigest_) {
    // Changes an earlier opening could not write back come first, when they were made to the
    // content the protected file still holds.
    if (std::optional<std::string> pending = FindPendingCopy(path_, *contentDigest_)) {
      // Working from the protected file instead would make changes that a later write-back puts
      // over the pending ones: they would be lost.
      if (!platform::copyFile(*pending, workingCopyPath_, false)) {
        throw std::runtime_error("EncryptFile Error : " + path_ + " - changes kept in " + *pending +
                                 " cannot be read (error " + std::to_string(platform::lastError()) +
                                 "), so the file is not opened for changes");
      }
      takenUpPendingCopy_ = std::move(pending);
      unprotectOutcome_ = UnprotectOutcome::Written;
    }
  }
  // A read-only working copy vanishes when its connection closes.
  if (!takenUpPendingCopy_) {
    // The working copy is this program's own and nobody reads it before it is whole (after a
    // failure it is thrown away): what must last is the protected file, not the copy.
    platform::DeferredFlushes noWaitForTheDisk;
    // Held in memory for an opening that only reads, and for one whose changes are few beside the
    // file (the scan's history): its working copy is never written, and nothing of it is in the
    // clear on the disk. Other working copies, which programs may keep open long, stay files.
    const ContentPlace place =
        !writeBack_ || form_ == WriteBackForm::Journal ? ContentPlace::Memory : ContentPlace::File;
    unprotectOutcome_ = UnprotectRead(read, workingCopyPath_, passPhrase_, unprotectProblem_, place);
  }
  OpenWorkingCopy(db_, workingCopyPath_, !writeBack_);
  // A pending copy holds the journal it was read with already.
  if (unprotectOutcome_ == UnprotectOutcome::Written && !takenUpPendingCopy_ && contentDigest_) {
    journalLength_ = ApplyJournalTo(db_, journal, *contentDigest_, passPhrase_);
    journalCurrent_ = true;
  }
  StartRecording();
  savedAndClosed_ = false;
}

void CProtectedDB::StartRecording() {
  if (writeBack_ && form_ == WriteBackForm::Journal && journalCurrent_ && *contentDigest_ != "new")
    recorder_ = std::make_unique<ChangeRecorder>(db_);
}

bool CProtectedDB::MayWriteBack() const {
  return unprotectOutcome_ == UnprotectOutcome::Written || unprotectOutcome_ == UnprotectOutcome::Missing;
}

std::string CProtectedDB::KeepChanges() {
  std::optional<std::string> kept;
  if (contentDigest_ && workingCopy_ && platform::fileExists(workingCopyPath_) && WriteHeldImage(workingCopyPath_)) {
    // The working copy's commits did not wait for the disk; changes kept for later do.
    if (std::optional<platform::File> copy =
            platform::File::open(workingCopyPath_, platform::File::Read, platform::File::Disposition::OpenExisting))
      copy->flush();
    kept = KeepAsPendingCopy(workingCopyPath_, path_, *contentDigest_);
  }
  if (!kept) return {};
  workingCopy_->Disown();
  // The copy taken up at the opening is part of the one just kept.
  if (takenUpPendingCopy_ && *takenUpPendingCopy_ != *kept) platform::deleteFile(*takenUpPendingCopy_);
  takenUpPendingCopy_.reset();
  workingCopyPath_ = *kept;
  keptPendingCopy_ = kept;
  return " (the changes are kept in " + *kept + " and taken up when the file is next opened for changes)";
}

bool CProtectedDB::WriteToJournal(const std::optional<std::string>& changes) {
  if (form_ != WriteBackForm::Journal || !changes || !journalCurrent_ || !contentDigest_) return false;
  if (changes->empty()) return true;  // the file and its journal hold every change already
  const uint64_t limit = std::max(kSmallestJournalLimit, protectedLength_ / kJournalShareOfFile);
  if (journalLength_ + changes->size() > limit) return false;  // time to write the whole file
  // A protected file that may not be changed (read-only, held open exclusively by another program)
  // takes no changes through its journal either: the whole write-back says why.
  if (!platform::File::open(path_, platform::File::Write, platform::File::Disposition::OpenExisting,
                            {.regularFileOnly = true}))
    return false;
  const std::optional<uint64_t> length = AppendToJournal(path_, *contentDigest_, journalLength_, *changes, passPhrase_);
  if (!length) return false;  // the whole write-back that follows holds the changes too
  journalLength_ = *length;
  return true;
}

void CProtectedDB::NoteWrittenFile() {
  const std::optional<std::string> bytes = platform::readWholeFile(path_);
  contentDigest_ = bytes ? std::optional(ContentDigestOf(*bytes)) : std::nullopt;
  protectedLength_ = bytes ? bytes->size() : 0;
  journalLength_ = 0;
  journalCurrent_ = contentDigest_.has_value();
}

void CProtectedDB::Save(bool reopen) {
  std::optional<std::string> changes;
  if (recorder_) changes = recorder_->Finish();
  recorder_.reset();
  db_.Close();
  if (!protected_) {
    if (reopen) db_.Open(path_, false);
    return;
  }
  // Writing back a working copy that never received the file's content would replace the file's
  // data by an empty database.
  if (!MayWriteBack()) {
    throw std::runtime_error("EncryptFile Error : " + path_ + " - " + workingCopyPath_ +
                             " (the protected file could not be read, so it is not overwritten)");
  }
  if (WriteToJournal(changes)) {
    savedAndClosed_ = true;
    if (!reopen)
      Finish();
    else
      ReopenSaved(false);
    return;
  }
  // A working copy held in memory reaches its file first, which is what is protected.
  const ProtectOutcome outcome = WriteHeldImage(workingCopyPath_) ? ProtectFile(workingCopyPath_, path_, passPhrase_)
                                                                  : ProtectOutcome::SourceUnreadable;
  if (outcome != ProtectOutcome::Protected) {
    const std::string workingCopy = workingCopyPath_;
    const std::string kept = KeepChanges();
    Finish();  // the changes wait in the pending copy, not here
    if (outcome == ProtectOutcome::NotReplaced) throw std::runtime_error("DeleteFile Error : " + path_ + kept);
    throw std::runtime_error("EncryptFile Error : " + path_ + " - " + workingCopy + kept);
  }
  // The file holds every change of the journal now: the journal names the content it was written
  // for, so it is stale from here on, applied by no reader, and the next record replaces it. It is
  // left where it is, so that a whole write-back takes the same steps with a journal as without.
  // Every pending copy of the content this opening started from is in the file now.
  if (takenUpPendingCopy_ && contentDigest_) RemovePendingCopies(path_, *contentDigest_);
  takenUpPendingCopy_.reset();
  savedAndClosed_ = true;
  if (!reopen)
    Finish();
  else if (writeBack_)
    ReopenSaved(true);
  else
    UnprotectAndOpen();
}

void CProtectedDB::ReopenSaved(bool writtenWhole) {
  // The working copy holds exactly what the protected file and its journal now hold, and the lock
  // kept every other writer away since: it is opened again as it is, instead of reading the file
  // back in.
  if (writtenWhole) NoteWrittenFile();
  unprotectOutcome_ = UnprotectOutcome::Written;
  unprotectProblem_.clear();
  OpenWorkingCopy(db_, workingCopyPath_, false);
  StartRecording();
  savedAndClosed_ = false;
}

void CProtectedDB::Discard() {
  recorder_.reset();
  db_.Close();
  savedAndClosed_ = true;
  lock_.reset();
}

void CProtectedDB::DropKeptChanges() {
  if (keptPendingCopy_) platform::deleteFile(*keptPendingCopy_);
  keptPendingCopy_.reset();
}

void CProtectedDB::Finish() {
  recorder_.reset();
  db_.Close();
  savedAndClosed_ = true;
  workingCopy_.reset();  // a read-only copy is gone already
  lock_.reset();
}

CProtectedMemoryDB::CProtectedMemoryDB(const std::string& path) : path_(path), temporary_(WorkingCopy::Create()) {
  {
    platform::DeferredFlushes noWaitForTheDisk;  // the copy is gone once read
    // The journal is read before the protected file (protected_journal.h).
    const std::optional<std::string> journal = platform::readWholeFile(JournalPathOf(path_));
    ProtectedFileRead read = ReadProtectedFile(path_);
    const std::optional<std::string> digest =
        journal && read.bytes ? std::optional(ContentDigestOf(*read.bytes)) : std::nullopt;
    std::string why;
    if (UnprotectRead(read, temporary_->path(), std::nullopt, why) == UnprotectOutcome::Written && digest) {
      CppSQLite3DB copy;
      OpenWorkingCopy(copy, temporary_->path(), false);
      ApplyJournalTo(copy, journal, *digest, std::nullopt);
    }
  }
  db_.OpenMemoryCopy(temporary_->path());
  temporary_.reset();  // the attach removed it already
}

CProtectedMemoryDB::~CProtectedMemoryDB() { db_.Close(); }

}  // namespace common
