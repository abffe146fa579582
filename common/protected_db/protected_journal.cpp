#include "common/protected_db/protected_journal.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "common/protected_db/protected_file.h"
#include "platform/files.h"

namespace common {

namespace {

// "TeskarunChanges1" then the 16 characters of the content digest the journal applies to.
constexpr std::string_view kJournalMagic = "TeskarunChanges1";
constexpr size_t kDigestLength = 16;
constexpr size_t kHeaderLength = 16 + kDigestLength;
constexpr size_t kLengthField = 8;  // each record's length, little-endian
constexpr const char* kRecordEntryName = "changes";

std::string LengthField(uint64_t length) {
  std::string field(kLengthField, '\0');
  for (size_t n = 0; n < kLengthField; ++n) field[n] = static_cast<char>((length >> (8 * n)) & 0xFF);
  return field;
}

uint64_t ReadLengthField(std::string_view bytes) {
  uint64_t length = 0;
  for (size_t n = 0; n < kLengthField; ++n) length |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[n])) << (8 * n);
  return length;
}

std::string Header(const std::string& contentDigest) {
  std::string header(kJournalMagic);
  header += contentDigest.substr(0, kDigestLength);
  header.resize(kHeaderLength, ' ');
  return header;
}

// Stops the database layer's conflict handling at the first conflict: a record whose rows are not
// the ones it was made from belongs to another database.
int AbortOnConflict(void*, int, sqlite3_changeset_iter*) { return SQLITE_CHANGESET_ABORT; }

}  // namespace

std::string JournalPathOf(const std::string& protectedPath) { return protectedPath + ".changes"; }

JournalRecords ReadJournal(std::string_view journal, const std::string& contentDigest,
                           const std::optional<std::string>& passPhrase) {
  JournalRecords records;
  if (journal.size() < kHeaderLength || journal.substr(0, kHeaderLength) != Header(contentDigest)) return records;
  size_t offset = kHeaderLength;
  while (journal.size() - offset >= kLengthField) {
    const uint64_t length = ReadLengthField(journal.substr(offset, kLengthField));
    if (length > journal.size() - offset - kLengthField) break;  // cut short
    std::string why;
    std::optional<std::string> changeset =
        UnprotectedContent(std::string(journal.substr(offset + kLengthField, length)), passPhrase, why);
    if (!changeset) break;  // damaged: nothing from here on applies
    offset += kLengthField + length;
    records.changesets.push_back(std::move(*changeset));
    records.ends.push_back(offset);
  }
  return records;
}

size_t ApplyJournal(CppSQLite3DB& db, const JournalRecords& records) {
  size_t applied = 0;
  for (const std::string& changeset : records.changesets) {
    // Each record in a savepoint of its own: it applies whole or not at all.
    const int code = sqlite3changeset_apply(db.Handle(), static_cast<int>(changeset.size()),
                                            const_cast<char*>(changeset.data()), nullptr, AbortOnConflict, nullptr);
    if (code == SQLITE_ABORT || code == SQLITE_CORRUPT || code == SQLITE_MISUSE || code == SQLITE_SCHEMA) break;
    if (code != SQLITE_OK) throw CppSQLite3Exception(code, sqlite3_errmsg(db.Handle()));
    ++applied;
  }
  return applied;
}

std::optional<uint64_t> AppendToJournal(const std::string& protectedPath, const std::string& contentDigest,
                                        uint64_t validLength, const std::string& changeset,
                                        const std::optional<std::string>& passPhrase) {
  std::string record;
  if (ProtectedContentOf(changeset, kRecordEntryName, record, passPhrase) != ProtectOutcome::Protected)
    return std::nullopt;
  const std::string path = JournalPathOf(protectedPath);
  if (validLength == 0) {
    // A new journal, or one for another content: replaced whole, so that a reader never finds a
    // header of this content over records of another.
    const std::string journal = Header(contentDigest) + LengthField(record.size()) + record;
    if (!platform::writeWholeFile(path, journal)) return std::nullopt;
    return journal.size();
  }
  std::optional<platform::File> file = platform::File::open(
      path, platform::File::ReadWrite, platform::File::Disposition::OpenExisting, {.regularFileOnly = true});
  if (!file) return std::nullopt;
  // A record cut short by a writer that was killed, or one that did not apply, goes first.
  const std::string length = LengthField(record.size());
  const bool written = file->truncate(validLength) && file->seek(validLength) &&
                       file->write(length.data(), length.size()) && file->write(record.data(), record.size()) &&
                       file->flush();
  if (!written) {
    // What was written of the record is cut away again where the disk allows; a reader would pass
    // over it anyway.
    file->truncate(validLength);
    return std::nullopt;
  }
  return validLength + kLengthField + record.size();
}

ChangeRecorder::ChangeRecorder(CppSQLite3DB& db) : db_(db.Handle()) {
  if (!db_) return;
  try {
    // Rows of a table without a primary key have no identity a changeset could name.
    const int unkeyed = db.ExecuteScalar(
        "SELECT count(*) FROM sqlite_master AS m WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "AND NOT EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE pk > 0);");
    if (unkeyed != 0) return;
    schemaVersion_ = db.ExecuteScalar("PRAGMA schema_version;");
  } catch (const CppSQLite3Exception&) {
    return;  // not a database this connection can read: its changes, if any, go back whole
  }
  if (sqlite3session_create(db_, "main", &session_) != SQLITE_OK ||
      sqlite3session_attach(session_, nullptr) != SQLITE_OK) {
    Stop();
    return;
  }
  sqlite3_update_hook(db_, &ChangeRecorder::RowChanged, this);
  journalable_ = true;
}

ChangeRecorder::~ChangeRecorder() { Stop(); }

void ChangeRecorder::RowChanged(void* recorder, int, const char*, const char*, long long) {
  auto& self = *static_cast<ChangeRecorder*>(recorder);
  if (++self.rowsChanged_ > kMostRows && self.journalable_) {
    // From here on the change goes back whole: the session stops holding what each row was.
    self.journalable_ = false;
    sqlite3session_enable(self.session_, 0);
  }
}

std::optional<std::string> ChangeRecorder::Finish() {
  std::optional<std::string> changes;
  if (journalable_ && session_) {
    sqlite3_stmt* statement = nullptr;
    int schemaVersion = -1;
    if (sqlite3_prepare_v2(db_, "PRAGMA schema_version;", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      schemaVersion = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    if (schemaVersion == schemaVersion_) {
      int size = 0;
      void* bytes = nullptr;
      if (sqlite3session_changeset(session_, &size, &bytes) == SQLITE_OK) {
        changes.emplace(static_cast<const char*>(bytes), static_cast<size_t>(size));
        sqlite3_free(bytes);
      }
    }
  }
  Stop();
  return changes;
}

void ChangeRecorder::Stop() {
  if (session_) sqlite3session_delete(session_);
  session_ = nullptr;
  if (db_) sqlite3_update_hook(db_, nullptr, nullptr);
  db_ = nullptr;
  journalable_ = false;
}

}  // namespace common
