#pragma once
// Protected databases opened through working copies: the protected file is unprotected into a
// plain database, the callers work on it through m_db, and changes are protected back.
#include <optional>
#include <string>

#include "common/database/CppSQLite3.h"
#include "common/protected_db/protected_file.h"

namespace common {

// A database read from a protected file (or a plain database file) and, with write-back, protected
// back by Save and at destruction.
//
// Failures raise std::runtime_error with the texts "GetTempPath Fail", "GetTempFileName Fail",
// "DeleteFile Error : <path>" (the protected file could not be replaced) and
// "EncryptFile Error : <path> - <working copy>" (the working copy could not be protected, or the
// protected file could not be read when it was opened and is therefore never overwritten); the
// database layer raises CppSQLite3Exception. In every failure the protected file keeps its content.
class CProtectedDB {
 public:
  // isProtected false: path is a plain database, opened in place. passPhrase: another pass phrase
  // than the system's own.
  CProtectedDB(const std::string& path, bool writeBack, bool isProtected = true,
               std::optional<std::string> passPhrase = std::nullopt);
  ~CProtectedDB();
  CProtectedDB(const CProtectedDB&) = delete;
  CProtectedDB& operator=(const CProtectedDB&) = delete;

  // Closes the connection and protects the working copy back over the protected file; with reopen,
  // reads the protected file again into the working copy and opens it.
  void Save(bool reopen = false);
  // Closes the connection without writing back, now or at destruction (a plain database already
  // holds every change made).
  void Discard();

  // How the protected file was last read into the working copy (Written for a plain database).
  // A protected file that exists but was not deciphered opens as an empty database and is never
  // written back.
  UnprotectOutcome LastUnprotectOutcome() const { return m_unprotectOutcome; }

  CppSQLite3DB m_db;

 private:
  void UnprotectAndOpen();
  bool MayWriteBack() const;

  std::string m_path;
  std::string m_workingCopyPath;
  bool m_writeBack;
  bool m_protected;
  std::optional<std::string> m_passPhrase;
  UnprotectOutcome m_unprotectOutcome = UnprotectOutcome::Written;
  bool m_savedAndClosed = false;  // nothing left for the destructor to write back
};

// A protected database read whole into a private memory database; its temporary working copy is
// removed at once.
class CProtectedMemoryDB {
 public:
  explicit CProtectedMemoryDB(const std::string& path);
  ~CProtectedMemoryDB();
  CProtectedMemoryDB(const CProtectedMemoryDB&) = delete;
  CProtectedMemoryDB& operator=(const CProtectedMemoryDB&) = delete;

  CppSQLite3DB m_db;

 private:
  std::string m_path;
  std::string m_temporaryPath;
};

}  // namespace common
