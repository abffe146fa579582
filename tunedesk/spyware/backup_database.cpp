#include "tunedesk/spyware/backup_database.h"

#include <stdexcept>

#include "common/protected_db/working_folders.h"
#include "platform/files.h"
#include "tunedesk/spyware/spyware.h"

namespace spyware {

namespace {

// One name on the machine for every program that changes the spyware backups.
constexpr const char* kBackupLockName = "TeskarunSpywareBackup";
constexpr int kLockPollMs = 200;

// The tables and the statements that make them, as the installation ships them.
constexpr const char* kTables[][2] = {
    {"spyware_backup",
     "CREATE TABLE spyware_backup(idx INTEGER PRIMARY KEY, time VARCHAR(19) NOT NULL, spyware_name VARCHAR(30) NOT "
     "NULL);"},
    {"spyware_file",
     "CREATE TABLE spyware_file(file_idx INTEGER PRIMARY KEY, idx INTEGER NOT NULL, old_path VARCHAR(260) NOT NULL, "
     "cur_path VARCHAR(260) NOT NULL);"},
    {"spyware_dir",
     "CREATE TABLE spyware_dir(file_idx INTEGER PRIMARY KEY, idx INTEGER NOT NULL, path VARCHAR(260) NOT NULL);"},
    {"spyware_registry",
     "CREATE TABLE spyware_registry(reg_idx INTEGER PRIMARY KEY, idx INTEGER NOT NULL, root INTEGER NOT NULL, subkey "
     "VARCHAR(260) NOT NULL);"},
    {"registry_regvalue",
     "CREATE TABLE registry_regvalue(reg_idx INTEGER NOT NULL, name VARCHAR(260) NOT NULL, type INTEGER NOT NULL, "
     "value "
     "VARCHAR(260));"},
};

// Takes the lock, polling so that a stop is noticed while another program holds it. A machine
// without a runtime folder has no such lock; the run goes on without it.
std::optional<platform::NamedMutex> TakeBackupLock(std::stop_token stop) {
  std::optional<platform::NamedMutex> lock = platform::NamedMutex::create(kBackupLockName, false);
  if (!lock) return lock;
  for (;;) {
    switch (lock->wait(kLockPollMs)) {
      case platform::NamedMutex::WaitResult::Acquired:
      case platform::NamedMutex::WaitResult::Abandoned:  // its owner ended; every change it made is written
        return lock;
      case platform::NamedMutex::WaitResult::Failed: return std::nullopt;
      case platform::NamedMutex::WaitResult::Timeout:
        if (stop.stop_requested())
          throw std::runtime_error("stopped while another program changed the spyware backups");
        break;
    }
  }
}

}  // namespace

std::string BackupDatabasePath(const std::string& installDir) {
  return common::JoinPath(common::JoinPath(installDir, "db"), "TeskarunSpywareSave.xdb");
}

BackupDatabase::BackupDatabase(const std::string& installDir, std::stop_token stop) : lock_(TakeBackupLock(stop)) {
  const std::string folder = common::JoinPath(installDir, "db");
  if (!platform::directoryExists(folder)) platform::createDirectory(folder);
  database_ = std::make_unique<common::CProtectedDB>(BackupDatabasePath(installDir), true);
  if (database_->LastUnprotectOutcome() == common::UnprotectOutcome::NotDeciphered) {
    // An empty database written over it would lose every backup it holds.
    database_->Discard();
    throw std::runtime_error(BackupDatabasePath(installDir) + " cannot be read");
  }
  KeepWorkingCopyJournalInMemory();
  for (const auto& [table, statement] : kTables)
    if (!database_->Database().HasTable(table)) Update(statement);
  if (changed_) Commit();
}

BackupDatabase::~BackupDatabase() {
  if (!changed_) database_->Discard();
  database_.reset();  // written back when changed
  if (lock_ && lock_->owned()) lock_->release();
}

int BackupDatabase::Update(const std::string& sql, const std::vector<SqlValue>& params) {
  changed_ = true;
  // The same few statements run for every item of a run: each is parsed once per connection.
  return database_->Database().ExecuteKept(sql, params);
}

void BackupDatabase::Commit() {
  try {
    database_->Save(true);
  } catch (const std::exception& error) {
    throw BackupWriteFailed(error.what());
  }
  KeepWorkingCopyJournalInMemory();
  changed_ = false;
}

void BackupDatabase::KeepWorkingCopyJournalInMemory() {
  // The working copy is not the record: Commit writes the protected file and waits for the disk.
  // Its own journal and syncs (a file made, synced and removed for each statement) would only cost,
  // and so would taking and giving back its locks around each statement (no other connection may
  // open it): the connection holds them until Commit closes it.
  if (database_->Database().IsOpen())
    database_->Database().ExecuteUpdate(
        "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;");
}

int BackupDatabase::NextBackupIdx() {
  return database_->Database().ExecuteScalar("SELECT COALESCE(max(idx), 0) + 1 FROM spyware_backup;");
}

int BackupDatabase::NextRegistryIdx() {
  return database_->Database().ExecuteScalar("SELECT COALESCE(max(reg_idx), 0) + 1 FROM spyware_registry;");
}

bool PrepareBackupDatabase(const std::string& installDir, std::string* error) {
  try {
    BackupDatabase database(installDir);
    return true;
  } catch (const std::exception& failure) {
    if (error) *error = failure.what();
    return false;
  }
}

}  // namespace spyware
