#pragma once
// The spyware backup database (InstallDir\db\TeskarunSpywareSave.xdb) for one removal or restore.
//
// The window and the command-line tool may work at the same time, and each works on a decrypted
// working copy: a database held open across two programs' runs would have one program's write-back
// throw away the other's rows. So each run takes the backup lock (a named mutex of the machine),
// reads the file, and writes every change back before it goes on (Commit), so the protected file
// always holds the rows of everything already taken away.
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "common/protected_db/protected_db.h"
#include "platform/messages.h"

namespace spyware {

// The backup database could not be written back: its connection is closed, and the run must end.
struct BackupWriteFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class BackupDatabase {
 public:
  // Waits for the backup lock (another program's removal or restore), reads the database into its
  // working copy and creates the tables it misses. Raises CppSQLite3Exception or std::runtime_error
  // (a file that exists but cannot be deciphered, a stop asked for while waiting).
  BackupDatabase(const std::string& installDir, std::stop_token stop = {});
  // Writes back what a Commit has not (a database only read is left as it was), then releases the lock.
  ~BackupDatabase();
  BackupDatabase(const BackupDatabase&) = delete;
  BackupDatabase& operator=(const BackupDatabase&) = delete;

  // Reading statements.
  CppSQLite3DB& Db() { return database_->Database(); }
  // A changing statement with its values bound; the change is written back by the next Commit.
  int Update(const std::string& sql, const std::vector<SqlValue>& params = {});
  // Protects the working copy back over the file and goes on with a fresh copy. Raises
  // BackupWriteFailed when the file cannot be written.
  void Commit();

  // The next free idx of spyware_backup and reg_idx of spyware_registry: 1 for an empty table,
  // else the largest plus one.
  int NextBackupIdx();
  int NextRegistryIdx();

 private:
  void KeepWorkingCopyJournalInMemory();
  std::optional<platform::NamedMutex> lock_;
  std::unique_ptr<common::CProtectedDB> database_;
  bool changed_ = false;  // changes not yet written back
};

}  // namespace spyware
