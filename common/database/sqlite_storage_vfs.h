#pragma once
// The storage rules of the suite's SQLite files, realised as a VFS shim over SQLite's default unix
// VFS. This is the one place under common/ that talks to the host for files: it sits below SQLite's
// own OS seam (sqlite3_vfs), where platform/ cannot stand in, and touches only the files SQLite hands
// it.
//
// - Page 1 of a main database file starts on disk with 15 blanks and a zero byte; SQLite sees its
//   stock magic in memory. A file with any other header reaches SQLite with a header it rejects
//   (SQLITE_NOTADB). Journals, WAL and temporary files keep the stock format.
// - A main database file is open for one connection at a time, in this process or any other: a
//   second opener gets SQLITE_CANTOPEN.
// - A main open made through OpenStorageConnection may ask for delete-on-close with the URI
//   parameter "deleteonclose=1"; every other main-database open (an ATTACH) is delete-on-close.
//   The file is unlinked after its real close. (VACUUM INTO opens its target like an ATTACH, so
//   that target would be removed too; the suite does not use it.)
#include <string>

struct sqlite3;

namespace common {

// The name under which the shim is registered (on first use; it is not made the default VFS).
const char* StorageVfsName();

// sqlite3_open_v2 through the shim; `uri` is a "file:" URI, `flags` must include SQLITE_OPEN_URI.
int OpenStorageConnection(const std::string& uri, int flags, sqlite3** db);

// "file:" URI of an absolute host path, with "?deleteonclose=1" when asked.
std::string StorageUri(const std::string& hostPath, bool deleteOnClose);

}  // namespace common
