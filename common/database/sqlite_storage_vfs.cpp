#include "common/database/sqlite_storage_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace common {
namespace {

constexpr int kHeaderSize = 16;
// The stock magic that SQLite writes and expects at the start of page 1.
constexpr unsigned char kStockHeader[kHeaderSize] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                     'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
// The suite's header on disk: 15 blanks and a zero byte.
constexpr unsigned char kSuiteHeader[kHeaderSize] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\0'};
constexpr char kDeleteOnCloseParameter[] = "deleteonclose";

// Translation is a swap in both directions, so anything SQLite writes reads back unchanged, and a
// file carrying the stock header (a plain SQLite file) shows SQLite a header it rejects.
void swapHeader(unsigned char* header) {
  if (std::memcmp(header, kSuiteHeader, kHeaderSize) == 0) {
    std::memcpy(header, kStockHeader, kHeaderSize);
  } else if (std::memcmp(header, kStockHeader, kHeaderSize) == 0) {
    std::memcpy(header, kSuiteHeader, kHeaderSize);
  }
}

// Set while OpenStorageConnection opens its main file: any other main-database open on the thread
// comes from an ATTACH.
thread_local bool t_openingMainDatabase = false;

// Main database files held open by this process, by device and inode. A second opener is refused
// here before it could open a descriptor of its own (closing any descriptor of a file would drop the
// holder's fcntl locks); other processes are kept out by flock on a separate descriptor.
class HeldFiles {
 public:
  bool add(dev_t device, ino_t inode) {
    std::lock_guard lock(mutex_);
    return held_.emplace(device, inode).second;
  }
  void remove(dev_t device, ino_t inode) {
    std::lock_guard lock(mutex_);
    held_.erase({device, inode});
  }

 private:
  std::mutex mutex_;
  std::set<std::pair<dev_t, ino_t>> held_;
};

HeldFiles& heldFiles() {
  static HeldFiles files;
  return files;
}

// A main database file: our header, then the real file of the unix VFS.
struct StorageFile {
  sqlite3_file base;
  sqlite3_file* real;
  const char* path;  // valid until xClose, as SQLite guarantees
  bool deleteOnClose;
  int lockDescriptor;
  dev_t device;
  ino_t inode;
};

constexpr int kRealFileOffset = (sizeof(StorageFile) + 7) & ~7;

sqlite3_vfs* realVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<StorageFile*>(file)->real; }

int storageClose(sqlite3_file* file) {
  StorageFile* storage = reinterpret_cast<StorageFile*>(file);
  const int rc = storage->real->pMethods->xClose(storage->real);
  // Unlink while the lock is still held, so that no other opener gets the dying file.
  if (storage->deleteOnClose) unlink(storage->path);
  heldFiles().remove(storage->device, storage->inode);
  close(storage->lockDescriptor);
  return rc;
}

int storageRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  sqlite3_file* realFile = real(file);
  const int rc = realFile->pMethods->xRead(realFile, buffer, amount, offset);
  if ((rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) || offset >= kHeaderSize) return rc;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  if (offset == 0 && amount >= kHeaderSize) {
    swapHeader(bytes);
    return rc;
  }
  // A read that covers part of the header: translate the whole header, hand out the part asked for.
  unsigned char header[kHeaderSize] = {};
  const int headerRc = realFile->pMethods->xRead(realFile, header, kHeaderSize, 0);
  if (headerRc != SQLITE_OK && headerRc != SQLITE_IOERR_SHORT_READ) return headerRc;
  swapHeader(header);
  const int count = std::min<sqlite3_int64>(amount, kHeaderSize - offset);
  std::memcpy(bytes, header + offset, count);
  return rc;
}

int storageWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  sqlite3_file* realFile = real(file);
  if (offset >= kHeaderSize) return realFile->pMethods->xWrite(realFile, buffer, amount, offset);
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  std::vector<unsigned char> translated(bytes, bytes + amount);
  if (offset == 0 && amount >= kHeaderSize) {
    swapHeader(translated.data());
  } else {
    // SQLite writes page 1 whole; a partial header write only ever carries parts of its magic.
    for (int i = 0; i < amount && offset + i < kHeaderSize; ++i) {
      if (translated[i] == kStockHeader[offset + i]) translated[i] = kSuiteHeader[offset + i];
    }
  }
  return realFile->pMethods->xWrite(realFile, translated.data(), amount, offset);
}

int storageTruncate(sqlite3_file* file, sqlite3_int64 size) {
  return real(file)->pMethods->xTruncate(real(file), size);
}
int storageSync(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
int storageFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return real(file)->pMethods->xFileSize(real(file), size);
}
int storageLock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int storageUnlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int storageCheckReservedLock(sqlite3_file* file, int* reserved) {
  return real(file)->pMethods->xCheckReservedLock(real(file), reserved);
}
int storageFileControl(sqlite3_file* file, int op, void* argument) {
  return real(file)->pMethods->xFileControl(real(file), op, argument);
}
int storageSectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int storageDeviceCharacteristics(sqlite3_file* file) {
  return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int storageShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, memory);
}
int storageShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
}
void storageShmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int storageShmUnmap(sqlite3_file* file, int deleteFlag) {
  return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

// Version 2: shared memory for WAL, but no memory-mapped reads, which would bypass the translation.
const sqlite3_io_methods kStorageMethods = {2,
                                            storageClose,
                                            storageRead,
                                            storageWrite,
                                            storageTruncate,
                                            storageSync,
                                            storageFileSize,
                                            storageLock,
                                            storageUnlock,
                                            storageCheckReservedLock,
                                            storageFileControl,
                                            storageSectorSize,
                                            storageDeviceCharacteristics,
                                            storageShmMap,
                                            storageShmLock,
                                            storageShmBarrier,
                                            storageShmUnmap,
                                            nullptr,
                                            nullptr};

// Takes the file for this connection alone; false when another connection holds it.
bool takeExclusively(StorageFile* storage) {
  struct stat info {};
  if (stat(storage->path, &info) != 0) return false;
  if (!heldFiles().add(info.st_dev, info.st_ino)) return false;
  const int descriptor = open(storage->path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0 || flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (descriptor >= 0) close(descriptor);
    heldFiles().remove(info.st_dev, info.st_ino);
    return false;
  }
  storage->lockDescriptor = descriptor;
  storage->device = info.st_dev;
  storage->inode = info.st_ino;
  return true;
}

int storageOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* base = realVfs(vfs);
  // Journals, WAL and temporary files are the real VFS's own, in our buffer (it is large enough).
  if (!(flags & SQLITE_OPEN_MAIN_DB) || name == nullptr) return base->xOpen(base, name, file, flags, outFlags);

  StorageFile* storage = reinterpret_cast<StorageFile*>(file);
  std::memset(storage, 0, sizeof(StorageFile));
  storage->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealFileOffset);
  storage->path = name;
  storage->deleteOnClose = !t_openingMainDatabase || sqlite3_uri_boolean(name, kDeleteOnCloseParameter, 0);
  // The unlink is ours, after the real close and before the lock goes.
  int rc = base->xOpen(base, name, storage->real, flags & ~SQLITE_OPEN_DELETEONCLOSE, outFlags);
  if (rc != SQLITE_OK) return rc;
  if (!takeExclusively(storage)) {
    storage->real->pMethods->xClose(storage->real);
    return SQLITE_CANTOPEN;
  }
  storage->base.pMethods = &kStorageMethods;
  return SQLITE_OK;
}

// The rest goes to the real VFS with its own object, which its functions may rely on.
int storageDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  return realVfs(vfs)->xDelete(realVfs(vfs), name, syncDir);
}
int storageAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return realVfs(vfs)->xAccess(realVfs(vfs), name, flags, result);
}
int storageFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return realVfs(vfs)->xFullPathname(realVfs(vfs), name, size, out);
}
void* storageDlOpen(sqlite3_vfs* vfs, const char* name) { return realVfs(vfs)->xDlOpen(realVfs(vfs), name); }
void storageDlError(sqlite3_vfs* vfs, int size, char* message) { realVfs(vfs)->xDlError(realVfs(vfs), size, message); }
void (*storageDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return realVfs(vfs)->xDlSym(realVfs(vfs), handle, symbol);
}
void storageDlClose(sqlite3_vfs* vfs, void* handle) { realVfs(vfs)->xDlClose(realVfs(vfs), handle); }
int storageRandomness(sqlite3_vfs* vfs, int size, char* out) {
  return realVfs(vfs)->xRandomness(realVfs(vfs), size, out);
}
int storageSleep(sqlite3_vfs* vfs, int microseconds) { return realVfs(vfs)->xSleep(realVfs(vfs), microseconds); }
int storageCurrentTime(sqlite3_vfs* vfs, double* now) { return realVfs(vfs)->xCurrentTime(realVfs(vfs), now); }
int storageGetLastError(sqlite3_vfs* vfs, int size, char* out) {
  return realVfs(vfs)->xGetLastError(realVfs(vfs), size, out);
}
int storageCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  return realVfs(vfs)->xCurrentTimeInt64(realVfs(vfs), now);
}

sqlite3_vfs* registeredVfs() {
  static sqlite3_vfs* vfs = [] {
    sqlite3_initialize();
    sqlite3_vfs* base = sqlite3_vfs_find("unix");
    static sqlite3_vfs storage = {};
    storage.iVersion = 2;
    storage.szOsFile = std::max(kRealFileOffset + base->szOsFile, base->szOsFile);
    storage.mxPathname = base->mxPathname;
    storage.zName = "teskar-storage";
    storage.pAppData = base;
    storage.xOpen = storageOpen;
    storage.xDelete = storageDelete;
    storage.xAccess = storageAccess;
    storage.xFullPathname = storageFullPathname;
    storage.xDlOpen = storageDlOpen;
    storage.xDlError = storageDlError;
    storage.xDlSym = storageDlSym;
    storage.xDlClose = storageDlClose;
    storage.xRandomness = storageRandomness;
    storage.xSleep = storageSleep;
    storage.xCurrentTime = storageCurrentTime;
    storage.xGetLastError = storageGetLastError;
    storage.xCurrentTimeInt64 = storageCurrentTimeInt64;
    sqlite3_vfs_register(&storage, 0);
    return &storage;
  }();
  return vfs;
}

bool isUriSafe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("/-._~", c) != nullptr;
}

}  // namespace

const char* StorageVfsName() { return registeredVfs()->zName; }

int OpenStorageConnection(const std::string& uri, int flags, sqlite3** db) {
  const char* vfsName = StorageVfsName();
  t_openingMainDatabase = true;
  const int rc = sqlite3_open_v2(uri.c_str(), db, flags, vfsName);
  t_openingMainDatabase = false;
  return rc;
}

std::string StorageUri(const std::string& hostPath, bool deleteOnClose) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : hostPath) {
    if (isUriSafe(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHexDigits[c >> 4];
      uri += kHexDigits[c & 0xF];
    }
  }
  if (deleteOnClose) uri += std::string("?") + kDeleteOnCloseParameter + "=1";
  return uri;
}

}  // namespace common
