/*
 * Fills a plain database beside the output inside one transaction, then protects it to the output
 * path and removes the plain file. The SQL overload wraps the text in a filler.
 */
#include "db/builder/database_builder.h"

#include <stdexcept>

#include "common/database/CppSQLite3.h"
#include "common/database/transaction.h"
#include "common/protected_db/protected_file.h"
#include "platform/files.h"

namespace dbbuild {

void BuildProtectedDatabase(const DatabaseFiller& fill, const std::string& protectedPath) {
  const std::string plainPath = protectedPath + ".plain";
  platform::deleteFile(plainPath);  // a leftover of an interrupted build would be extended, not replaced
  {
    CppSQLite3DB db;
    try {
      db.Open(plainPath);
      common::Transaction transaction(db);
      fill(db);
      transaction.Commit();
    } catch (const CppSQLite3Exception& error) {
      // Closed before the half-built file is deleted.
      db.Close();
      platform::deleteFile(plainPath);
      throw std::runtime_error("cannot build " + protectedPath + ": " + error.Message());
    }
  }
  const common::ProtectOutcome outcome = common::ProtectFile(plainPath, protectedPath);
  // Removed whether or not protection succeeded.
  platform::deleteFile(plainPath);
  if (outcome != common::ProtectOutcome::Protected) throw std::runtime_error("cannot write " + protectedPath);
}

void BuildProtectedDatabase(const std::string& sql, const std::string& protectedPath) {
  BuildProtectedDatabase([&sql](CppSQLite3DB& db) { db.ExecuteUpdate(sql); }, protectedPath);
}

}  // namespace dbbuild
