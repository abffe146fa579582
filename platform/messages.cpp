#include "platform/messages.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// ---- the runtime folder --------------------------------------------------------------------------

// A folder only this user may enter: created 0700, refused when it is a link, another user's, or open
// to others (someone could otherwise plant sockets and lock files in it).
bool ensurePrivateFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The user's runtime folder as the session names it; without XDG_RUNTIME_DIR the usual one of the
// user's session when it exists, so programs started with and without the variable still meet.
std::optional<fs::path> userRuntimeFolder() {
  std::error_code error;
  fs::path session;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    session = runtime;
  else
    session = fs::path("/run/user") / std::to_string(::getuid());
  struct stat info {};
  const bool usable = ::stat(session.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
  const fs::path base = usable ? session / "teskarun" : fs::path("/tmp") / ("teskarun-" + std::to_string(::getuid()));
  if (!ensurePrivateFolder(base)) return std::nullopt;
  return base;
}

std::optional<fs::path> runtimeSubfolder(const char* name) {
  auto folder = prefixRuntimeFolder();
  if (!folder) return std::nullopt;
  fs::path sub = *folder / name;
  if (::mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) {
    setLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  return sub;
}

// ---- named mutexes -------------------------------------------------------------------------------

// Bytes of a mutex's lock file: held exclusively by the owner, held shared by every open handle.
constexpr off_t kOwnerByte = 0, kPresenceByte = 1;
constexpr char kOwnedMark = '1', kFreeMark = '0';
constexpr auto kWaitStep = std::chrono::milliseconds(5);

// Open file description locks: they belong to one open of the file, so two handles in one program
// exclude each other as two programs do, and they end when the last descriptor of the open closes.
bool lockByte(int descriptor, short type, off_t byte, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (::fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool sameFile(int descriptor, const fs::path& path) {
  struct stat opened {
  }, named{};
  return ::fstat(descriptor, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

std::optional<std::string> mutexFileName(std::string_view name) {
  constexpr std::string_view kLocalNamespace = "Local\\", kGlobalNamespace = "Global\\";
  if (name.size() >= kLocalNamespace.size() &&
      equalsIgnoringCase(name.substr(0, kLocalNamespace.size()), kLocalNamespace))
    name.remove_prefix(kLocalNamespace.size());
  std::string prefix;
  if (name.size() >= kGlobalNamespace.size() &&
      equalsIgnoringCase(name.substr(0, kGlobalNamespace.size()), kGlobalNamespace)) {
    name.remove_prefix(kGlobalNamespace.size());
    prefix = "global.";
  }
  if (name.empty()) {
    setLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  if (name.find('\\') != std::string_view::npos) {
    setLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return prefix + runtimeObjectFileName(name);
}

// ---- windows -------------------------------------------------------------------------------------

// One posted message on the wire: magic, message, wParam, lParam (host byte order: same machine).
constexpr uint32_t kMessageMagic = 0x314D4B54;  // "TKM1"
constexpr size_t kMessageSize = 4 + 4 + 8 + 8;
constexpr size_t kMaxPendingConnections = 64;

std::array<char, kMessageSize> encodeMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  std::array<char, kMessageSize> bytes{};
  std::memcpy(bytes.data(), &kMessageMagic, 4);
  std::memcpy(bytes.data() + 4, &message, 4);
  std::memcpy(bytes.data() + 8, &wParam, 8);
  std::memcpy(bytes.data() + 16, &lParam, 8);
  return bytes;
}

std::optional<PostedMessage> decodeMessage(std::string_view bytes) {
  uint32_t magic = 0;
  std::memcpy(&magic, bytes.data(), 4);
  if (magic != kMessageMagic) return std::nullopt;
  PostedMessage message;
  std::memcpy(&message.message, bytes.data() + 4, 4);
  std::memcpy(&message.wParam, bytes.data() + 8, 8);
  std::memcpy(&message.lParam, bytes.data() + 16, 8);
  return message;
}

// Window ids are "<pid>-<16 hex digits>"; anything else never names a file of the folder.
bool validWindowId(std::string_view id) {
  return !id.empty() && id.size() <= 40 && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == '-';
  });
}

std::string newWindowId() {
  static std::mt19937_64 generator{std::random_device{}()};
  char id[48];
  std::snprintf(id, sizeof id, "%d-%016llx", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(generator()));
  return id;
}

bool socketAddress(const fs::path& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
  return true;
}

// The description file: "key=value" lines, values with "%", CR and LF escaped.
std::string escapeValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '%' || c == '\n' || c == '\r') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

struct WindowFiles {
  fs::path lock, socket, description;
};

WindowFiles windowFiles(const fs::path& folder, const std::string& id) {
  return {folder / (id + ".lock"), folder / (id + ".sock"), folder / (id + ".window")};
}

void removeWindowFiles(const WindowFiles& files) {
  ::unlink(files.description.c_str());
  ::unlink(files.socket.c_str());
  ::unlink(files.lock.c_str());
}

// A window lives while its program holds the lock file; a lock nobody holds is a program that ended
// without destroying its window.
bool windowAlive(const WindowFiles& files) { return presenceLockHeld(files.lock); }

struct WindowRecord {
  WindowInfo info;
  int64_t created = 0;
};

std::optional<WindowRecord> readDescription(const fs::path& file, const std::string& id) {
  FILE* stream = std::fopen(file.c_str(), "re");
  if (!stream) return std::nullopt;
  std::string text;
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, count);
  std::fclose(stream);
  WindowRecord record;
  record.info.handle.id = id;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string value = unescapeValue(line.substr(equals + 1));
    if (key == "class")
      record.info.className = value;
    else if (key == "title")
      record.info.title = value;
    else if (key == "process")
      record.info.processId = std::atoi(value.c_str());
    else if (key == "created")
      record.created = std::atoll(value.c_str());
  }
  return record;
}

std::optional<WindowRecord> liveWindow(const fs::path& folder, const std::string& id) {
  if (!validWindowId(id)) return std::nullopt;
  WindowFiles files = windowFiles(folder, id);
  if (!windowAlive(files)) return std::nullopt;
  return readDescription(files.description, id);
}

// ---- one folder per prefix -----------------------------------------------------------------------

constexpr const char* kPrefixRecord = "prefix";
constexpr const char* kObjectFolders[] = {"mutex", "windows", "services"};
constexpr const char* kRegisteredMessages = "registered-messages";

// "<dev hex>-<inode hex>" of the prefix folder; nullopt when it is not a folder.
std::optional<std::string> runtimeFolderName(const fs::path& prefix) {
  struct stat info {};
  if (::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  char name[64];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return name;
}

// Which prefix a folder serves, so that a later sweep can tell when that prefix is gone.
void recordPrefix(const fs::path& folder, const fs::path& prefix) {
  // A record that cannot be written is written again by the next program that uses the folder.
  replaceFileContent(folder / kPrefixRecord, fs::absolute(prefix).string(), {.flush = false});
}

// The prefix path a folder's record names; nullopt while it has none.
std::optional<std::string> recordedPrefix(const fs::path& folder) {
  FILE* stream = std::fopen((folder / kPrefixRecord).c_str(), "re");
  if (!stream) return std::nullopt;
  char prefix[4096] = {};
  const size_t length = std::fread(prefix, 1, sizeof prefix - 1, stream);
  std::fclose(stream);
  return std::string(prefix, length);
}

// The registry's lock files of a prefix that is gone guard nothing (and whatever took a lock file's
// place would refuse every change of the next prefix given the folder).
void clearRegistryLocks(const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder / kRegistryLockFolder, error);
}

// Removes the folders of prefixes that no longer exist (test prefixes come and go), but only when
// nothing of theirs lives on: a window, an open mutex or a running service keeps a folder.
void sweepVanishedPrefixes(const fs::path& base, const fs::path& keep) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(base, error)) {
    const fs::path folder = entry.path();
    if (folder == keep || !entry.is_directory(error)) continue;
    const auto prefix = recordedPrefix(folder);
    if (!prefix) continue;  // being set up, or not ours to judge
    if (runtimeFolderName(*prefix) == folder.filename().string()) continue;
    clearRegistryLocks(folder);
    bool empty = true;
    for (const char* objects : kObjectFolders)
      empty = empty && (::rmdir((folder / objects).c_str()) == 0 || errno == ENOENT);
    if (!empty) continue;
    ::unlink((folder / kRegisteredMessages).c_str());
    ::unlink((folder / kPrefixRecord).c_str());
    ::rmdir(folder.c_str());
  }
}

}  // namespace

std::string runtimeObjectFileName(std::string_view name) {
  constexpr size_t kLongestKept = 120;
  std::string file;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '_' || c == '-' || (c == '.' && !file.empty())) {
      file += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      file += escaped;
    }
  }
  if (file.size() <= kLongestKept) return file;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same in every program of the suite
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(hash));
  return file.substr(0, kLongestKept) + suffix;
}

std::optional<fs::path> prefixRuntimeFolder() {
  const fs::path prefix = prefixRoot();
  auto name = runtimeFolderName(prefix);
  if (!name) {
    setLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  auto base = userRuntimeFolder();
  if (!base) {
    setLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  const fs::path folder = *base / *name;
  const bool created = ::mkdir(folder.c_str(), 0700) == 0;
  if (!ensurePrivateFolder(folder)) {
    setLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  // A prefix made after a removed one may get its inode, and so its folder: the record must name
  // this prefix, or the next sweep takes the folder for the removed prefix's and deletes it.
  if (const auto recorded = recordedPrefix(folder); created || recorded != fs::absolute(prefix).string()) {
    // The folder of a prefix that is gone, whose inode this prefix got (not the same prefix named
    // another way): what it left for the registry is not this prefix's.
    if (recorded && runtimeFolderName(*recorded) != folder.filename().string()) clearRegistryLocks(folder);
    recordPrefix(folder, prefix);
  }
  if (created) sweepVanishedPrefixes(*base, folder);
  return folder;
}

std::optional<int> takePresenceLock(const fs::path& lockFile) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) return std::nullopt;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      ::close(descriptor);
      return std::nullopt;
    }
    // The last holder removed the file after we opened it: lock the one that has the name.
    if (sameFile(descriptor, lockFile)) return descriptor;
    ::close(descriptor);
  }
  return std::nullopt;
}

void releasePresenceLock(int descriptor, const fs::path& lockFile) {
  if (descriptor < 0) return;
  if (sameFile(descriptor, lockFile)) ::unlink(lockFile.c_str());
  ::close(descriptor);
}

bool presenceLockHeld(const fs::path& lockFile) {
  const int descriptor = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool held = ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(descriptor);
  return held;
}

// ---- NamedMutex ----------------------------------------------------------------------------------

std::optional<NamedMutex> NamedMutex::create(std::string_view name, bool initiallyOwned) {
  auto fileName = mutexFileName(name);
  if (!fileName) return std::nullopt;
  auto folder = runtimeSubfolder("mutex");
  if (!folder) return std::nullopt;
  fs::path file = *folder / *fileName;

  // Open and mark presence; retry when the last holder removed the file between our open and lock.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
      setLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    NamedMutex mutex(descriptor, file);
    const bool first = lockByte(descriptor, F_WRLCK, kPresenceByte, false);
    if (first) {
      // Nobody else has it open: whatever a program that ended left in it is void, and the initial
      // ownership is taken before any other opener can get past its presence lock.
      ::pwrite(descriptor, &kFreeMark, 1, kOwnerByte);
      if (initiallyOwned) mutex.wait(0);
    }
    // The first opener converts its exclusive presence to shared (atomically); others wait for that.
    if (!lockByte(descriptor, F_RDLCK, kPresenceByte, true) || !sameFile(descriptor, file)) continue;
    mutex.alreadyExisted_ = !first;
    setLastError(first ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return mutex;
  }
  setLastError(ERROR_GEN_FAILURE);
  return std::nullopt;
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      file_(std::move(other.file_)),
      alreadyExisted_(other.alreadyExisted_),
      recursion_(std::exchange(other.recursion_, 0)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    file_ = std::move(other.file_);
    alreadyExisted_ = other.alreadyExisted_;
    recursion_ = std::exchange(other.recursion_, 0);
  }
  return *this;
}

NamedMutex::~NamedMutex() { close(); }

void NamedMutex::close() {
  if (descriptor_ < 0) return;
  // The last handle removes the file; a program opening it meanwhile sees another file and retries.
  if (lockByte(descriptor_, F_WRLCK, kPresenceByte, false) && sameFile(descriptor_, file_)) ::unlink(file_.c_str());
  ::close(descriptor_);
  descriptor_ = -1;
  recursion_ = 0;
}

bool NamedMutex::tryTakeOwnership(bool* abandoned) {
  if (!lockByte(descriptor_, F_WRLCK, kOwnerByte, false)) return false;
  char mark = kFreeMark;
  *abandoned = ::pread(descriptor_, &mark, 1, kOwnerByte) == 1 && mark == kOwnedMark;
  ::pwrite(descriptor_, &kOwnedMark, 1, kOwnerByte);
  return true;
}

NamedMutex::WaitResult NamedMutex::wait(int timeoutMs) {
  if (descriptor_ < 0) {
    setLastError(ERROR_INVALID_HANDLE);
    return WaitResult::Failed;
  }
  if (recursion_ > 0) {
    ++recursion_;
    return WaitResult::Acquired;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    bool abandoned = false;
    if (tryTakeOwnership(&abandoned)) {
      recursion_ = 1;
      return abandoned ? WaitResult::Abandoned : WaitResult::Acquired;
    }
    if (errno != EAGAIN && errno != EACCES) {
      setLastError(ERROR_GEN_FAILURE);
      return WaitResult::Failed;
    }
    if (timeoutMs != kInfinite && std::chrono::steady_clock::now() >= deadline) return WaitResult::Timeout;
    std::this_thread::sleep_for(kWaitStep);
  }
}

bool NamedMutex::release() {
  if (descriptor_ < 0 || recursion_ == 0) {
    setLastError(ERROR_NOT_OWNER);
    return false;
  }
  if (--recursion_ == 0) {
    ::pwrite(descriptor_, &kFreeMark, 1, kOwnerByte);
    lockByte(descriptor_, F_UNLCK, kOwnerByte, false);
  }
  setLastError(ERROR_SUCCESS);
  return true;
}

// ---- MessageWindow -------------------------------------------------------------------------------

std::optional<MessageWindow> MessageWindow::create(std::string_view className, std::string_view title) {
  auto folder = runtimeSubfolder("windows");
  if (!folder) return std::nullopt;
  MessageWindow window;
  window.folder_ = *folder;
  window.handle_.id = newWindowId();
  window.className_ = className;
  window.title_ = title;
  WindowFiles files = windowFiles(window.folder_, window.handle_.id);

  // Order matters to the listers: the held lock first (locked before it gets its name, so no lister
  // ever finds it free), then the socket, then the description.
  const fs::path newLock = files.lock.native() + ".new";
  window.lockDescriptor_ = ::open(newLock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (window.lockDescriptor_ < 0 || ::flock(window.lockDescriptor_, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(newLock.c_str(), files.lock.c_str()) != 0) {
    ::unlink(newLock.c_str());
    setLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  sockaddr_un address;
  if (!socketAddress(files.socket, &address)) {
    setLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  window.listenDescriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  window.pollDescriptor_ = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = window.listenDescriptor_;
  if (window.listenDescriptor_ < 0 || window.pollDescriptor_ < 0 ||
      ::bind(window.listenDescriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(window.listenDescriptor_, SOMAXCONN) != 0 ||
      ::epoll_ctl(window.pollDescriptor_, EPOLL_CTL_ADD, window.listenDescriptor_, &event) != 0 ||
      !window.writeDescription()) {
    setLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  setLastError(ERROR_SUCCESS);
  return window;
}

MessageWindow::MessageWindow(MessageWindow&& other) noexcept { *this = std::move(other); }

MessageWindow& MessageWindow::operator=(MessageWindow&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, {});
    className_ = std::move(other.className_);
    title_ = std::move(other.title_);
    folder_ = std::move(other.folder_);
    lockDescriptor_ = std::exchange(other.lockDescriptor_, -1);
    listenDescriptor_ = std::exchange(other.listenDescriptor_, -1);
    pollDescriptor_ = std::exchange(other.pollDescriptor_, -1);
    pending_ = std::move(other.pending_);
    other.pending_.clear();
  }
  return *this;
}

MessageWindow::~MessageWindow() { close(); }

void MessageWindow::close() {
  if (handle_) removeWindowFiles(windowFiles(folder_, handle_.id));
  for (auto& connection : pending_) ::close(connection.descriptor);
  pending_.clear();
  for (int* descriptor : {&pollDescriptor_, &listenDescriptor_, &lockDescriptor_}) {
    if (*descriptor >= 0) ::close(*descriptor);
    *descriptor = -1;
  }
  handle_ = {};
}

bool MessageWindow::writeDescription() {
  WindowFiles files = windowFiles(folder_, handle_.id);
  const auto created =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string text = "class=" + escapeValue(className_) + "\ntitle=" + escapeValue(title_) +
                     "\nprocess=" + std::to_string(::getpid()) + "\ncreated=" + std::to_string(created) + "\n";
  // Readers see the old description or the new one, never a part. The runtime folder lives as long
  // as the session: nothing to wait for the disk for.
  return replaceFileContent(files.description, text, {.flush = false}) == ERROR_SUCCESS;
}

bool MessageWindow::setTitle(std::string_view title) {
  if (!handle_) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  title_ = title;
  if (!writeDescription()) {
    setLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  setLastError(ERROR_SUCCESS);
  return true;
}

namespace {

// Reads what the connection holds; true when it is done with (a whole message taken, or the sender
// went away before writing one: then nothing was posted).
bool readConnection(int descriptor, std::string& received, std::vector<PostedMessage>& messages) {
  char buffer[kMessageSize];
  for (;;) {
    const ssize_t count = ::recv(descriptor, buffer, kMessageSize - received.size(), 0);
    if (count > 0) {
      received.append(buffer, static_cast<size_t>(count));
      if (received.size() < kMessageSize) continue;
      if (auto message = decodeMessage(received)) messages.push_back(*message);
      return true;
    }
    if (count < 0 && errno == EINTR) continue;
    return count == 0 || errno != EAGAIN;
  }
}

}  // namespace

std::vector<PostedMessage> MessageWindow::takeMessages() {
  std::vector<PostedMessage> messages;
  if (listenDescriptor_ < 0) return messages;
  // Connections in the order they were accepted: one sender's messages arrive in the order posted.
  for (auto connection = pending_.begin(); connection != pending_.end();) {
    if (readConnection(connection->descriptor, connection->received, messages)) {
      ::epoll_ctl(pollDescriptor_, EPOLL_CTL_DEL, connection->descriptor, nullptr);
      ::close(connection->descriptor);
      connection = pending_.erase(connection);
    } else {
      ++connection;
    }
  }
  for (;;) {
    const int descriptor = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    Connection connection{descriptor, {}};
    if (readConnection(descriptor, connection.received, messages)) {
      ::close(descriptor);
      continue;
    }
    // A sender that connected but has not written yet: watched until it does. One that never does
    // must not hold descriptors without end.
    if (pending_.size() >= kMaxPendingConnections) {
      ::epoll_ctl(pollDescriptor_, EPOLL_CTL_DEL, pending_.front().descriptor, nullptr);
      ::close(pending_.front().descriptor);
      pending_.erase(pending_.begin());
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = descriptor;
    ::epoll_ctl(pollDescriptor_, EPOLL_CTL_ADD, descriptor, &event);
    pending_.push_back(std::move(connection));
  }
  return messages;
}

// ---- finding windows and posting -----------------------------------------------------------------

std::vector<WindowInfo> listWindows() {
  std::vector<WindowInfo> windows;
  auto folder = runtimeSubfolder("windows");
  if (!folder) return windows;
  std::vector<WindowRecord> records;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(*folder, error)) {
    const fs::path name = entry.path().filename();
    if (name.extension() != ".lock") continue;
    const std::string id = name.stem().string();
    if (!validWindowId(id)) continue;
    WindowFiles files = windowFiles(*folder, id);
    if (!windowAlive(files)) {
      removeWindowFiles(files);  // its program ended without destroying it
      continue;
    }
    if (auto record = readDescription(files.description, id)) records.push_back(std::move(*record));
  }
  std::sort(records.begin(), records.end(), [](const WindowRecord& a, const WindowRecord& b) {
    return a.created != b.created ? a.created > b.created : a.info.handle.id < b.info.handle.id;
  });
  for (auto& record : records) windows.push_back(std::move(record.info));
  return windows;
}

WindowHandle findWindow(std::string_view className, std::string_view title) {
  for (const auto& window : listWindows()) {
    if ((className.empty() || equalsIgnoringCase(window.className, className)) &&
        (title.empty() || equalsIgnoringCase(window.title, title)))
      return window.handle;
  }
  return {};
}

std::optional<WindowInfo> windowInfo(const WindowHandle& window) {
  auto folder = runtimeSubfolder("windows");
  if (!folder) return std::nullopt;
  auto record = liveWindow(*folder, window.id);
  if (!record) return std::nullopt;
  return record->info;
}

bool isWindow(const WindowHandle& window) { return windowInfo(window).has_value(); }

bool postMessage(const WindowHandle& window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto folder = runtimeSubfolder("windows");
  if (!folder) return false;
  if (!validWindowId(window.id) || !windowAlive(windowFiles(*folder, window.id))) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  sockaddr_un address;
  if (!socketAddress(windowFiles(*folder, window.id).socket, &address)) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A full accept backlog is a full message queue; anything else is a window that is gone.
    setLastError(errno == EAGAIN ? ERROR_NOT_ENOUGH_QUOTA : ERROR_INVALID_WINDOW_HANDLE);
    ::close(descriptor);
    return false;
  }
  auto bytes = encodeMessage(message, wParam, lParam);
  // A fresh connection's buffer always takes these few bytes at once.
  bool sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  ::close(descriptor);
  setLastError(sent ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE);
  return sent;
}

int broadcastMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  int reached = 0;
  for (const auto& window : listWindows()) reached += postMessage(window.handle, message, wParam, lParam) ? 1 : 0;
  return reached;
}

uint32_t registerWindowMessage(std::string_view name) {
  if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) {
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto folder = prefixRuntimeFolder();
  if (!folder) return 0;
  const fs::path file = *folder / kRegisteredMessages;
  int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0) {
    if (descriptor >= 0) ::close(descriptor);
    setLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
  uint32_t number = kFirstRegisteredMessage;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short by a program that died while writing
    if (equalsIgnoringCase(std::string_view(text).substr(start, end - start), name)) {
      ::close(descriptor);
      setLastError(ERROR_SUCCESS);
      return number;
    }
    ++number;
    start = end + 1;
  }
  uint32_t result = 0;
  if (number <= kLastRegisteredMessage) {
    std::string line = std::string(name) + "\n";
    // Writing at the end of the complete lines drops a cut line for good.
    if (::ftruncate(descriptor, static_cast<off_t>(start)) == 0 &&
        ::pwrite(descriptor, line.data(), line.size(), static_cast<off_t>(start)) == static_cast<ssize_t>(line.size()))
      result = number;
  }
  ::close(descriptor);
  setLastError(result ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_QUOTA);
  return result;
}

bool requestBringToFront(const WindowHandle& window) { return postMessage(window, WM_TESKAR_BRING_TO_FRONT); }

}  // namespace platform
