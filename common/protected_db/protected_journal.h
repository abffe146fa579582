#pragma once
// The journal of a protected database: the changes made since the protected file was last written
// whole, kept beside it as "<protected file>.changes", so that a small change (a scan's history row)
// costs the change and not a new protected file.
//
// The protected file keeps its own format and is always a whole database; the journal only adds to
// it. Its header names the protected file's content digest (working_copies.h) it applies to; a
// journal of another content (the file was written whole since, or replaced by an update) is stale
// and never applied. Each record is a set of row changes (a changeset of the database engine),
// protected as a protected file is (a ZIP entry with its length and CRC-32, enciphered under the
// same key), after its length. Records are applied in order; the first that is cut short (a writer
// killed while appending it), damaged or that does not apply ends the journal: a reader sees the
// database as it was before that record or after it, never a part of it.
//
// Readers read the journal before the protected file: a writer that writes the file whole leaves a
// journal that is stale from then on (the next record replaces it), so a reader that meets the new
// file meets no record it already holds, and one that meets the old file meets its records.
// Writers hold the protected file's lock (protected_file_lock.h) and append whole records, cutting
// a damaged tail away first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/database/CppSQLite3.h"

struct sqlite3_session;

namespace common {

// Where the journal of a protected file lies.
std::string JournalPathOf(const std::string& protectedPath);

// The records of a journal that apply to a protected file's content, deciphered.
struct JournalRecords {
  std::vector<std::string> changesets;  // in order
  std::vector<uint64_t> ends;           // where each record ends in the journal file
  // Bytes of the journal up to its last whole record (0 for a stale or missing journal, which the
  // next record replaces).
  uint64_t length() const { return ends.empty() ? 0 : ends.back(); }
};

// The records of a journal's bytes (as read from JournalPathOf). Records apply only when the journal
// was written for this content digest; otherwise (stale, no journal header) there are none.
JournalRecords ReadJournal(std::string_view journal, const std::string& contentDigest,
                           const std::optional<std::string>& passPhrase);

// Applies the records in order to the open database, each whole or not at all, and stops at the first
// that does not apply (its rows do not match: a damaged journal); returns how many applied. Raises
// the database layer's error when the database itself fails (a full disk).
size_t ApplyJournal(CppSQLite3DB& db, const JournalRecords& records);

// Appends one record (a changeset, protected here) to the journal of the protected file whose
// content digest is given, after `validLength` bytes of it (0: a new journal, replacing a stale
// one), and waits for it to reach the disk. The new length of the journal, or nullopt when it could
// not be written whole (the journal then reads as it did before).
std::optional<uint64_t> AppendToJournal(const std::string& protectedPath, const std::string& contentDigest,
                                        uint64_t validLength, const std::string& changeset,
                                        const std::optional<std::string>& passPhrase);

// Records the row changes made on a connection, so that they can go to the journal instead of a
// whole write-back. Changes that a changeset cannot carry give no changeset: a table without a
// primary key (its rows have no identity), a schema changed, or more rows changed than a journal
// record should hold (memory for each would grow with a large change, which a whole write-back
// serves better anyway).
class ChangeRecorder {
 public:
  // Starts recording on the connection (which must outlive this object or be given to Stop first).
  explicit ChangeRecorder(CppSQLite3DB& db);
  ~ChangeRecorder();
  ChangeRecorder(const ChangeRecorder&) = delete;
  ChangeRecorder& operator=(const ChangeRecorder&) = delete;

  // The changes since the start, and stops recording: an empty string when nothing changed, nullopt
  // when the changes cannot go to a journal (see above).
  std::optional<std::string> Finish();

  // How many changed rows a record may hold.
  static constexpr uint64_t kMostRows = 20000;

 private:
  static void RowChanged(void* recorder, int, const char*, const char*, long long);
  void Stop();

  sqlite3* db_ = nullptr;
  sqlite3_session* session_ = nullptr;
  int schemaVersion_ = 0;
  uint64_t rowsChanged_ = 0;
  bool journalable_ = false;
};

}  // namespace common
