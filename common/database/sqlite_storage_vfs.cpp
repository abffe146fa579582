#include "common/database/sqlite_storage_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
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

// The content of main database files held in memory instead of in the file (HoldStorageImage), by
// device and inode.
struct StorageImage {
  std::string bytes;   // the file's bytes, header as on disk
  size_t limit = 0;    // past this size (within the capacity of bytes) the image is written to its file
  timespec changed{};  // the file's change time when the image was held
};

class HeldImages {
 public:
  void hold(const struct stat& file, std::shared_ptr<StorageImage> image) {
    std::lock_guard lock(mutex_);
    image->changed = file.st_ctim;
    images_[{file.st_dev, file.st_ino}] = std::move(image);
  }
  // The image of the file, when it is still the file it was held for: a file made later under a
  // freed inode (the held one removed by someone else) was changed later.
  std::shared_ptr<StorageImage> find(const struct stat& file) {
    std::lock_guard lock(mutex_);
    const auto found = images_.find({file.st_dev, file.st_ino});
    if (found == images_.end()) return nullptr;
    const timespec& changed = found->second->changed;
    if (changed.tv_sec != file.st_ctim.tv_sec || changed.tv_nsec != file.st_ctim.tv_nsec) {
      images_.erase(found);
      return nullptr;
    }
    return found->second;
  }
  void drop(dev_t device, ino_t inode) {
    std::lock_guard lock(mutex_);
    images_.erase({device, inode});
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<StorageImage>> images_;
};

HeldImages& heldImages() {
  static HeldImages images;
  return images;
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
  // While the file's content is held in memory: what stands in for the file (owned, made in
  // storageOpen and deleted in storageClose).
  std::shared_ptr<StorageImage>* image;
};

constexpr int kRealFileOffset = (sizeof(StorageFile) + 7) & ~7;

sqlite3_vfs* realVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<StorageFile*>(file)->real; }

int storageClose(sqlite3_file* file) {
  StorageFile* storage = reinterpret_cast<StorageFile*>(file);
  const int rc = storage->real->pMethods->xClose(storage->real);
  // A held image stays held for the next opening, unless the file goes.
  delete storage->image;
  storage->image = nullptr;
  if (storage->deleteOnClose) heldImages().drop(storage->device, storage->inode);
  // Unlink while the lock is still held, so that no other opener gets the dying file.
  if (storage->deleteOnClose) unlink(storage->path);
  heldFiles().remove(storage->device, storage->inode);
  close(storage->lockDescriptor);
  return rc;
}

StorageImage* imageOf(sqlite3_file* file) {
  std::shared_ptr<StorageImage>* image = reinterpret_cast<StorageFile*>(file)->image;
  return image ? image->get() : nullptr;
}

// Reads as the real file does: a read past the end fills the rest with zeros and says so.
int rawRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const StorageImage* image = imageOf(file);
  if (!image) return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
  const size_t size = image->bytes.size();
  const size_t start = std::min<size_t>(static_cast<size_t>(offset), size);
  const size_t count = std::min<size_t>(static_cast<size_t>(amount), size - start);
  std::memcpy(buffer, image->bytes.data() + start, count);
  if (count == static_cast<size_t>(amount)) return SQLITE_OK;
  std::memset(static_cast<char*>(buffer) + count, 0, static_cast<size_t>(amount) - count);
  return SQLITE_IOERR_SHORT_READ;
}

// Writes the held image into the real file and lets it go: the file stands for itself again.
int spillImage(sqlite3_file* file) {
  StorageFile* storage = reinterpret_cast<StorageFile*>(file);
  const StorageImage& image = **storage->image;
  // In pieces no larger than a page may be: the real file writes no more at once.
  constexpr size_t kPiece = 64u << 10;
  for (size_t done = 0; done < image.bytes.size(); done += kPiece) {
    const int count = static_cast<int>(std::min(kPiece, image.bytes.size() - done));
    if (const int rc = real(file)->pMethods->xWrite(real(file), image.bytes.data() + done, count,
                                                    static_cast<sqlite3_int64>(done));
        rc != SQLITE_OK)
      return rc;
  }
  if (const int rc = real(file)->pMethods->xTruncate(real(file), static_cast<sqlite3_int64>(image.bytes.size()));
      rc != SQLITE_OK)
    return rc;
  heldImages().drop(storage->device, storage->inode);
  delete storage->image;
  storage->image = nullptr;
  return SQLITE_OK;
}

// The image grown to size, or written to the file when that passes its limit; false when that
// write failed (the image stays as it was).
int growImage(sqlite3_file* file, size_t size, bool* spilled) {
  StorageImage* image = imageOf(file);
  *spilled = false;
  if (size <= image->limit) {
    if (size > image->bytes.size()) image->bytes.resize(size);
    return SQLITE_OK;
  }
  *spilled = true;
  return spillImage(file);
}

int rawWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  if (imageOf(file)) {
    bool spilled = false;
    if (const int rc = growImage(file, static_cast<size_t>(offset) + static_cast<size_t>(amount), &spilled);
        rc != SQLITE_OK)
      return rc;
    if (!spilled) {
      std::memcpy(imageOf(file)->bytes.data() + offset, buffer, static_cast<size_t>(amount));
      return SQLITE_OK;
    }
  }
  return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}

int storageRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const int rc = rawRead(file, buffer, amount, offset);
  if ((rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) || offset >= kHeaderSize) return rc;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  if (offset == 0 && amount >= kHeaderSize) {
    swapHeader(bytes);
    return rc;
  }
  // A read that covers part of the header: translate the whole header, hand out the part asked for.
  unsigned char header[kHeaderSize] = {};
  const int headerRc = rawRead(file, header, kHeaderSize, 0);
  if (headerRc != SQLITE_OK && headerRc != SQLITE_IOERR_SHORT_READ) return headerRc;
  swapHeader(header);
  const int count = std::min<sqlite3_int64>(amount, kHeaderSize - offset);
  std::memcpy(bytes, header + offset, count);
  return rc;
}

int storageWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  if (offset >= kHeaderSize) return rawWrite(file, buffer, amount, offset);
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
  return rawWrite(file, translated.data(), amount, offset);
}

int storageTruncate(sqlite3_file* file, sqlite3_int64 size) {
  if (StorageImage* image = imageOf(file)) {
    if (static_cast<size_t>(size) <= image->bytes.size()) {
      image->bytes.resize(static_cast<size_t>(size));
      return SQLITE_OK;
    }
    bool spilled = false;
    if (const int rc = growImage(file, static_cast<size_t>(size), &spilled); rc != SQLITE_OK || !spilled) return rc;
  }
  return real(file)->pMethods->xTruncate(real(file), size);
}
int storageSync(sqlite3_file* file, int flags) {
  // A held image is the program's own memory: there is no disk to wait for.
  if (imageOf(file)) return SQLITE_OK;
  return real(file)->pMethods->xSync(real(file), flags);
}
int storageFileSize(sqlite3_file* file, sqlite3_int64* size) {
  if (const StorageImage* image = imageOf(file)) {
    *size = static_cast<sqlite3_int64>(image->bytes.size());
    return SQLITE_OK;
  }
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
  struct stat info {};
  if (stat(storage->path, &info) == 0 && info.st_dev == storage->device && info.st_ino == storage->inode) {
    if (std::shared_ptr<StorageImage> image = heldImages().find(info))
      storage->image = new std::shared_ptr<StorageImage>(std::move(image));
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

bool HoldStorageImage(const std::string& hostPath, std::string bytes, size_t growth) {
  // The file takes the image's header: what it is stays known (a database of the suite's format)
  // to whoever removes the working copies of a program that ended without removing its own.
  const int descriptor = open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return false;
  const size_t header = std::min<size_t>(kHeaderSize, bytes.size());
  const bool marked = pwrite(descriptor, bytes.data(), header, 0) == static_cast<ssize_t>(header);
  close(descriptor);
  struct stat info {};
  if (!marked || stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  auto image = std::make_shared<StorageImage>();
  // Grown only within the room the bytes have already: they are never moved.
  image->limit = std::min(bytes.size() + growth, bytes.capacity());
  image->bytes = std::move(bytes);
  heldImages().hold(info, std::move(image));
  return true;
}

bool WriteStorageImage(const std::string& hostPath) {
  struct stat info {};
  if (stat(hostPath.c_str(), &info) != 0) return true;
  const std::shared_ptr<StorageImage> image = heldImages().find(info);
  if (!image) return true;
  const int descriptor = open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return false;
  bool written = true;
  for (size_t done = 0; written && done < image->bytes.size();) {
    const ssize_t count = write(descriptor, image->bytes.data() + done, image->bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) done += static_cast<size_t>(count);
  }
  written = written && ftruncate(descriptor, static_cast<off_t>(image->bytes.size())) == 0;
  close(descriptor);
  if (written) heldImages().drop(info.st_dev, info.st_ino);
  return written;
}

void DropStorageImage(const std::string& hostPath) {
  struct stat info {};
  if (stat(hostPath.c_str(), &info) == 0) heldImages().drop(info.st_dev, info.st_ino);
}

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
