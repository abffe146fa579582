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
#include <cstddef>
#include <string>

struct sqlite3;

namespace common {

// The name under which the shim is registered (on first use; it is not made the default VFS).
const char* StorageVfsName();

// sqlite3_open_v2 through the shim; `uri` is a "file:" URI, `flags` must include SQLITE_OPEN_URI.
int OpenStorageConnection(const std::string& uri, int flags, sqlite3** db);

// "file:" URI of an absolute host path, with "?deleteonclose=1" when asked.
std::string StorageUri(const std::string& hostPath, bool deleteOnClose);

// Held images. The bytes of the main database file at hostPath (an existing regular file, told by
// its device and inode), header as on disk, are held in memory in place of the file's own: the
// connections that open that file read and write them there, with nothing written to the disk,
// until the image would grow more than `growth` bytes past the bytes given; it is then written to
// the file, which stands for itself from then on. Its openings' commits do not wait for any disk.
// Meanwhile the file holds the image's first 16 bytes (its header) and nothing else.
// The image outlives each connection (the next opening finds it), and goes with a delete-on-close
// connection's close, WriteStorageImage or DropStorageImage: the holder drops it before the file is
// removed. false when there is no such file.
bool HoldStorageImage(const std::string& hostPath, std::string bytes, size_t growth);
// Writes the held image of the file into the file and lets it go, for a reader of the file itself;
// true when that was done or no image is held, false when the file could not be written (the image
// stays held).
bool WriteStorageImage(const std::string& hostPath);
// Lets the held image of the file go without writing it.
void DropStorageImage(const std::string& hostPath);

}  // namespace common
