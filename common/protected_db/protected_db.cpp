#include "common/protected_db/protected_db.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <stdexcept>

#include "platform/atomic_file.h"
#include "platform/files.h"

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

// Writes the content of the protected file's bytes into the destination, as UnprotectFile does.
UnprotectOutcome UnprotectRead(ProtectedFileRead& read, const std::string& destinationPath,
                               const std::optional<std::string>& passPhrase, std::string& whyNotDeciphered) {
  whyNotDeciphered.clear();
  if (read.missing) return UnprotectOutcome::Missing;
  if (!read.bytes) {
    whyNotDeciphered = "it cannot be read (error " + std::to_string(read.error) + ")";
    return UnprotectOutcome::NotDeciphered;
  }
  const std::optional<std::string> content = UnprotectedContent(std::move(*read.bytes), passPhrase, whyNotDeciphered);
  read.bytes.reset();
  if (!content) return UnprotectOutcome::NotDeciphered;
  return platform::writeWholeFile(destinationPath, *content) ? UnprotectOutcome::Written
                                                             : UnprotectOutcome::DestinationNotWritten;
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
    : m_path(path),
      m_form(form),
      m_writeBack(writeBack),
      m_protected(isProtected),
      m_passPhrase(std::move(passPhrase)) {
  if (!m_protected) {
    m_db.Open(m_path, false);
    return;
  }
  // The lock comes first: what is read must be what no other writer is about to replace.
  if (m_writeBack) m_lock.emplace(m_path);
  m_workingCopy.emplace(WorkingCopy::Create());
  m_workingCopyPath = m_workingCopy->path();
  try {
    UnprotectAndOpen();
  } catch (...) {
    m_db.Close();
    m_workingCopy.reset();
    throw;
  }
}

CProtectedDB::~CProtectedDB() {
  if (m_writeBack && !m_savedAndClosed) {
    try {
      Save(false);
    } catch (...) {
      // A destructor cannot report; the protected file keeps its last content, and changes that
      // could not be written back wait in a pending copy.
    }
  }
  Finish();
  if (m_passPhrase) Botan::secure_scrub_memory(m_passPhrase->data(), m_passPhrase->size());
}

void CProtectedDB::UnprotectAndOpen() {
  m_takenUpPendingCopy.reset();
  m_unprotectProblem.clear();
  m_journalCurrent = false;
  m_journalLength = 0;
  // The journal is read before the protected file (protected_journal.h).
  const std::optional<std::string> journal = platform::readWholeFile(JournalPathOf(m_path));
  ProtectedFileRead read = ReadProtectedFile(m_path);
  m_protectedLength = read.bytes ? read.bytes->size() : 0;
  m_contentDigest.reset();
  if (read.bytes && (m_writeBack || journal))
    m_contentDigest = ContentDigestOf(*read.bytes);
  else if (read.missing)
    m_contentDigest = "new";
  if (m_writeBack && m_contentDigest) {
    // Changes an earlier opening could not write back come first, when they were made to the
    // content the protected file still holds.
    if (std::optional<std::string> pending = FindPendingCopy(m_path, *m_contentDigest)) {
      // Working from the protected file instead would make changes that a later write-back puts
      // over the pending ones: they would be lost.
      if (!platform::copyFile(*pending, m_workingCopyPath, false)) {
        throw std::runtime_error("EncryptFile Error : " + m_path + " - changes kept in " + *pending +
                                 " cannot be read (error " + std::to_string(platform::lastError()) +
                                 "), so the file is not opened for changes");
      }
      m_takenUpPendingCopy = std::move(pending);
      m_unprotectOutcome = UnprotectOutcome::Written;
    }
  }
  // A read-only working copy vanishes when its connection closes.
  if (!m_takenUpPendingCopy) {
    // The working copy is this program's own and nobody reads it before it is whole (after a
    // failure it is thrown away): what must last is the protected file, not the copy.
    platform::DeferredFlushes noWaitForTheDisk;
    m_unprotectOutcome = UnprotectRead(read, m_workingCopyPath, m_passPhrase, m_unprotectProblem);
  }
  OpenWorkingCopy(m_db, m_workingCopyPath, !m_writeBack);
  // A pending copy holds the journal it was read with already.
  if (m_unprotectOutcome == UnprotectOutcome::Written && !m_takenUpPendingCopy && m_contentDigest) {
    m_journalLength = ApplyJournalTo(m_db, journal, *m_contentDigest, m_passPhrase);
    m_journalCurrent = true;
  }
  StartRecording();
  m_savedAndClosed = false;
}

void CProtectedDB::StartRecording() {
  if (m_writeBack && m_form == WriteBackForm::Journal && m_journalCurrent && *m_contentDigest != "new")
    m_recorder = std::make_unique<ChangeRecorder>(m_db);
}

bool CProtectedDB::MayWriteBack() const {
  return m_unprotectOutcome == UnprotectOutcome::Written || m_unprotectOutcome == UnprotectOutcome::Missing;
}

std::string CProtectedDB::KeepChanges() {
  std::optional<std::string> kept;
  if (m_contentDigest && m_workingCopy && platform::fileExists(m_workingCopyPath)) {
    // The working copy's commits did not wait for the disk; changes kept for later do.
    if (std::optional<platform::File> copy =
            platform::File::open(m_workingCopyPath, platform::File::Read, platform::File::Disposition::OpenExisting))
      copy->flush();
    kept = KeepAsPendingCopy(m_workingCopyPath, m_path, *m_contentDigest);
  }
  if (!kept) return {};
  m_workingCopy->Disown();
  // The copy taken up at the opening is part of the one just kept.
  if (m_takenUpPendingCopy && *m_takenUpPendingCopy != *kept) platform::deleteFile(*m_takenUpPendingCopy);
  m_takenUpPendingCopy.reset();
  m_workingCopyPath = *kept;
  m_keptPendingCopy = kept;
  return " (the changes are kept in " + *kept + " and taken up when the file is next opened for changes)";
}

bool CProtectedDB::WriteToJournal(const std::optional<std::string>& changes) {
  if (m_form != WriteBackForm::Journal || !changes || !m_journalCurrent || !m_contentDigest) return false;
  if (changes->empty()) return true;  // the file and its journal hold every change already
  const uint64_t limit = std::max(kSmallestJournalLimit, m_protectedLength / kJournalShareOfFile);
  if (m_journalLength + changes->size() > limit) return false;  // time to write the whole file
  // A protected file that may not be changed (read-only, held open exclusively by another program)
  // takes no changes through its journal either: the whole write-back says why.
  if (!platform::File::open(m_path, platform::File::Write, platform::File::Disposition::OpenExisting,
                            {.regularFileOnly = true}))
    return false;
  const std::optional<uint64_t> length =
      AppendToJournal(m_path, *m_contentDigest, m_journalLength, *changes, m_passPhrase);
  if (!length) return false;  // the whole write-back that follows holds the changes too
  m_journalLength = *length;
  return true;
}

void CProtectedDB::NoteWrittenFile() {
  const std::optional<std::string> bytes = platform::readWholeFile(m_path);
  m_contentDigest = bytes ? std::optional(ContentDigestOf(*bytes)) : std::nullopt;
  m_protectedLength = bytes ? bytes->size() : 0;
  m_journalLength = 0;
  m_journalCurrent = m_contentDigest.has_value();
}

void CProtectedDB::Save(bool reopen) {
  std::optional<std::string> changes;
  if (m_recorder) changes = m_recorder->Finish();
  m_recorder.reset();
  m_db.Close();
  if (!m_protected) {
    if (reopen) m_db.Open(m_path, false);
    return;
  }
  // Writing back a working copy that never received the file's content would replace the file's
  // data by an empty database.
  if (!MayWriteBack()) {
    throw std::runtime_error("EncryptFile Error : " + m_path + " - " + m_workingCopyPath +
                             " (the protected file could not be read, so it is not overwritten)");
  }
  if (WriteToJournal(changes)) {
    m_savedAndClosed = true;
    if (!reopen)
      Finish();
    else
      ReopenSaved(false);
    return;
  }
  const ProtectOutcome outcome = ProtectFile(m_workingCopyPath, m_path, m_passPhrase);
  if (outcome != ProtectOutcome::Protected) {
    const std::string workingCopy = m_workingCopyPath;
    const std::string kept = KeepChanges();
    Finish();  // the changes wait in the pending copy, not here
    if (outcome == ProtectOutcome::NotReplaced) throw std::runtime_error("DeleteFile Error : " + m_path + kept);
    throw std::runtime_error("EncryptFile Error : " + m_path + " - " + workingCopy + kept);
  }
  // The file holds every change of the journal now: the journal names the content it was written
  // for, so it is stale from here on, applied by no reader, and the next record replaces it. It is
  // left where it is, so that a whole write-back takes the same steps with a journal as without.
  // Every pending copy of the content this opening started from is in the file now.
  if (m_takenUpPendingCopy && m_contentDigest) RemovePendingCopies(m_path, *m_contentDigest);
  m_takenUpPendingCopy.reset();
  m_savedAndClosed = true;
  if (!reopen)
    Finish();
  else if (m_writeBack)
    ReopenSaved(true);
  else
    UnprotectAndOpen();
}

void CProtectedDB::ReopenSaved(bool writtenWhole) {
  // The working copy holds exactly what the protected file and its journal now hold, and the lock
  // kept every other writer away since: it is opened again as it is, instead of reading the file
  // back in.
  if (writtenWhole) NoteWrittenFile();
  m_unprotectOutcome = UnprotectOutcome::Written;
  m_unprotectProblem.clear();
  OpenWorkingCopy(m_db, m_workingCopyPath, false);
  StartRecording();
  m_savedAndClosed = false;
}

void CProtectedDB::Discard() {
  m_recorder.reset();
  m_db.Close();
  m_savedAndClosed = true;
  m_lock.reset();
}

void CProtectedDB::DropKeptChanges() {
  if (m_keptPendingCopy) platform::deleteFile(*m_keptPendingCopy);
  m_keptPendingCopy.reset();
}

void CProtectedDB::Finish() {
  m_recorder.reset();
  m_db.Close();
  m_savedAndClosed = true;
  m_workingCopy.reset();  // a read-only copy is gone already
  m_lock.reset();
}

CProtectedMemoryDB::CProtectedMemoryDB(const std::string& path) : m_path(path), m_temporary(WorkingCopy::Create()) {
  {
    platform::DeferredFlushes noWaitForTheDisk;  // the copy is gone once read
    // The journal is read before the protected file (protected_journal.h).
    const std::optional<std::string> journal = platform::readWholeFile(JournalPathOf(m_path));
    ProtectedFileRead read = ReadProtectedFile(m_path);
    const std::optional<std::string> digest =
        journal && read.bytes ? std::optional(ContentDigestOf(*read.bytes)) : std::nullopt;
    std::string why;
    if (UnprotectRead(read, m_temporary->path(), std::nullopt, why) == UnprotectOutcome::Written && digest) {
      CppSQLite3DB copy;
      OpenWorkingCopy(copy, m_temporary->path(), false);
      ApplyJournalTo(copy, journal, *digest, std::nullopt);
    }
  }
  m_db.OpenMemoryCopy(m_temporary->path());
  m_temporary.reset();  // the attach removed it already
}

CProtectedMemoryDB::~CProtectedMemoryDB() { m_db.Close(); }

}  // namespace common
