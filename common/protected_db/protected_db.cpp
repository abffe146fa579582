#include "common/protected_db/protected_db.h"

#include <botan/mem_ops.h>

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

}  // namespace

CProtectedDB::CProtectedDB(const std::string& path, bool writeBack, bool isProtected,
                           std::optional<std::string> passPhrase)
    : m_path(path), m_writeBack(writeBack), m_protected(isProtected), m_passPhrase(std::move(passPhrase)) {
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
  if (m_writeBack) {
    // Changes an earlier opening could not write back come first, when they were made to the
    // content the protected file still holds.
    m_contentDigest = ProtectedContentDigest(m_path);
    if (m_contentDigest) {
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
  }
  // A read-only working copy vanishes when its connection closes.
  m_unprotectProblem.clear();
  if (!m_takenUpPendingCopy) {
    // The working copy is this program's own and nobody reads it before it is whole (after a
    // failure it is thrown away): what must last is the protected file, not the copy.
    platform::DeferredFlushes noWaitForTheDisk;
    m_unprotectOutcome = UnprotectFile(m_path, m_workingCopyPath, m_passPhrase, m_unprotectProblem);
  }
  OpenWorkingCopy(m_db, m_workingCopyPath, !m_writeBack);
  m_savedAndClosed = false;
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

void CProtectedDB::Save(bool reopen) {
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
  const ProtectOutcome outcome = ProtectFile(m_workingCopyPath, m_path, m_passPhrase);
  if (outcome != ProtectOutcome::Protected) {
    const std::string workingCopy = m_workingCopyPath;
    const std::string kept = KeepChanges();
    Finish();  // the changes wait in the pending copy, not here
    if (outcome == ProtectOutcome::NotReplaced) throw std::runtime_error("DeleteFile Error : " + m_path + kept);
    throw std::runtime_error("EncryptFile Error : " + m_path + " - " + workingCopy + kept);
  }
  // Every pending copy of the content this opening started from is in the file now.
  if (m_takenUpPendingCopy && m_contentDigest) RemovePendingCopies(m_path, *m_contentDigest);
  m_takenUpPendingCopy.reset();
  m_savedAndClosed = true;
  if (!reopen)
    Finish();
  else if (m_writeBack)
    ReopenSaved();
  else
    UnprotectAndOpen();
}

void CProtectedDB::ReopenSaved() {
  // The working copy holds exactly what the protected file now holds, and the lock kept every
  // other writer away since: it is opened again as it is, instead of reading the file back in.
  m_contentDigest = ProtectedContentDigest(m_path);
  m_unprotectOutcome = UnprotectOutcome::Written;
  m_unprotectProblem.clear();
  OpenWorkingCopy(m_db, m_workingCopyPath, false);
  m_savedAndClosed = false;
}

void CProtectedDB::Discard() {
  m_db.Close();
  m_savedAndClosed = true;
  m_lock.reset();
}

void CProtectedDB::DropKeptChanges() {
  if (m_keptPendingCopy) platform::deleteFile(*m_keptPendingCopy);
  m_keptPendingCopy.reset();
}

void CProtectedDB::Finish() {
  m_db.Close();
  m_savedAndClosed = true;
  m_workingCopy.reset();  // a read-only copy is gone already
  m_lock.reset();
}

CProtectedMemoryDB::CProtectedMemoryDB(const std::string& path) : m_path(path), m_temporary(WorkingCopy::Create()) {
  {
    platform::DeferredFlushes noWaitForTheDisk;  // the copy is gone once read
    Unprotect(m_path, m_temporary->path());
  }
  m_db.OpenMemoryCopy(m_temporary->path());
  m_temporary.reset();  // the attach removed it already
}

CProtectedMemoryDB::~CProtectedMemoryDB() { m_db.Close(); }

}  // namespace common
