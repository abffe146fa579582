#include "common/protected_db/protected_db.h"

#include <botan/mem_ops.h>

#include <stdexcept>

#include "common/protected_db/working_folders.h"
#include "platform/files.h"

namespace common {

namespace {

// A unique new file in the user's temporary folder, to be the working copy.
std::string NewTemporaryFile() {
  const std::optional<std::string> folder = TemporaryFolder();
  if (!folder) throw std::runtime_error("GetTempPath Fail");
  const std::optional<std::string> file = platform::getTempFileName(*folder, "");
  if (!file) throw std::runtime_error("GetTempFileName Fail");
  return *file;
}

}  // namespace

CProtectedDB::CProtectedDB(const std::string& path, bool writeBack, bool isProtected,
                           std::optional<std::string> passPhrase)
    : m_path(path), m_writeBack(writeBack), m_protected(isProtected), m_passPhrase(std::move(passPhrase)) {
  if (!m_protected) {
    m_db.Open(m_path, false);
    return;
  }
  m_workingCopyPath = NewTemporaryFile();
  try {
    UnprotectAndOpen();
  } catch (...) {
    platform::deleteFile(m_workingCopyPath);
    throw;
  }
}

CProtectedDB::~CProtectedDB() {
  if (m_writeBack && !m_savedAndClosed) {
    try {
      Save(false);
    } catch (...) {
      // A destructor cannot report; the protected file keeps its last content.
    }
  }
  m_db.Close();
  if (m_protected) platform::deleteFile(m_workingCopyPath);  // a read-only copy is gone already
  if (m_passPhrase) Botan::secure_scrub_memory(m_passPhrase->data(), m_passPhrase->size());
}

void CProtectedDB::UnprotectAndOpen() {
  // A read-only working copy vanishes when its connection closes.
  m_unprotectOutcome = UnprotectFile(m_path, m_workingCopyPath, m_passPhrase);
  m_db.Open(m_workingCopyPath, !m_writeBack);
  m_savedAndClosed = false;
}

bool CProtectedDB::MayWriteBack() const {
  return m_unprotectOutcome == UnprotectOutcome::Written || m_unprotectOutcome == UnprotectOutcome::Missing;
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
  switch (ProtectFile(m_workingCopyPath, m_path, m_passPhrase)) {
    case ProtectOutcome::Protected:
      break;
    case ProtectOutcome::NotReplaced:
      throw std::runtime_error("DeleteFile Error : " + m_path);
    default:
      throw std::runtime_error("EncryptFile Error : " + m_path + " - " + m_workingCopyPath);
  }
  m_savedAndClosed = true;
  if (reopen) UnprotectAndOpen();
}

void CProtectedDB::Discard() {
  m_db.Close();
  m_savedAndClosed = true;
}

CProtectedMemoryDB::CProtectedMemoryDB(const std::string& path) : m_path(path), m_temporaryPath(NewTemporaryFile()) {
  try {
    Unprotect(m_path, m_temporaryPath);
    m_db.OpenMemoryCopy(m_temporaryPath);
  } catch (...) {
    platform::deleteFile(m_temporaryPath);
    throw;
  }
  platform::deleteFile(m_temporaryPath);
}

CProtectedMemoryDB::~CProtectedMemoryDB() {
  m_db.Close();
  platform::deleteFile(m_temporaryPath);
}

}  // namespace common
