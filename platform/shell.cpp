/*
 * Carries out shell work on the prefix's Windows paths: deleting for good or into a per-drive
 * recycle bin, listing and emptying that bin, clearing recent documents, keeping a URL history
 * file, and opening a file through its registered open command. recycle moves an item into
 * $Recycle.Bin\<kUserSid> as $R<name> and writes a $I<name> record beside it; listRecycleBin pairs
 * each record with its $R file and skips any record without one. Each URL history call builds a
 * UrlHistoryFile, which holds an exclusive lock on the history folder for the whole read, change
 * and write. shellOpen runs .exe and .com files itself; for other files it looks up the class's
 * shell\open\command and fills in its placeholders.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/atomic_file.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/hive.h"
#include "platform/hive_text.h"
#include "platform/machine_bounds.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/well_known_keys.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Names the bin folder inside each drive's $Recycle.Bin, so every program of the prefix uses the
// same bin on a drive.
constexpr const char* kUserSid = keys::kUserSid;  // the prefix user's, as Wine fixes it
constexpr const char* kRecycleFolder = "$Recycle.Bin";
constexpr int64_t kRecycleRecordVersion = 2;
// Fields at offsets 0, 8, 16 and 24 (8, 8, 8 and 4 bytes); the UTF-16 path starts at 28.
constexpr size_t kRecycleRecordHeader = 28;  // version, size, time, path length
// Version 1 keeps the path at offset 24 and reads at most this many UTF-16 units, with no length
// field.
constexpr size_t kVersion1PathUnits = 260;   // Vista's records: a fixed MAX_PATH field at 24
constexpr const char* kRecentDocsKey = keys::kRecentDocs;
constexpr const char* kUrlHistoryFile = "UrlHistory.txt";
// Written as the first line of the file; parseUrlHistory skips the first line without checking
// what it says.
constexpr const char* kUrlHistoryHeader = "TESKARUN URL HISTORY 1";

// Reports the thread's last error when a failing call set one, so a failure that left
// ERROR_SUCCESS still returns an error.
long lastErrorOr(long fallback) { return lastError() != ERROR_SUCCESS ? lastError() : fallback; }

// A separator is added only when the folder lacks one: "C:\" + "x" gives "C:\x", and "C:\bin" +
// "$R1" gives "C:\bin\$R1". An empty folder gives the name alone.
std::string childPath(std::string folder, std::string_view name) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + std::string(name);
}

// Counts ticks since 1970 in units of 1/kTicksPerSecond, then shifts the count to the FILETIME
// epoch of 1601.
uint64_t toFileTime(Clock::time_point time) {
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, hive::kTicksPerSecond>>>(
      time.time_since_epoch());
  return static_cast<uint64_t>(ticks.count()) + hive::kTicksFrom1601To1970;
}

// The inverse of toFileTime. A FILETIME below the 1601-to-1970 offset wraps and becomes a negative
// tick count, which is a time before 1970.
Clock::time_point fromFileTime(uint64_t fileTime) {
  const auto ticks = std::chrono::duration<int64_t, std::ratio<1, hive::kTicksPerSecond>>(
      static_cast<int64_t>(fileTime - hive::kTicksFrom1601To1970));
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(ticks));
}

// False when the prefix root cannot be canonicalized. Drives that map outside the prefix get no
// bin, so their items are deleted for good.
bool driveInsidePrefix(const fs::path& driveRoot) {
  std::error_code error;
  const fs::path prefix = fs::weakly_canonical(prefixRoot(), error);
  return !error && isWithin(driveRoot, prefix);
}

// ---- deleting for good ---------------------------------------------------------------------------

long deletePermanently(const std::string& path) {
  const uint32_t attributes = getFileAttributes(path);
  // A missing path fails before anything is changed.
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastErrorOr(ERROR_FILE_NOT_FOUND);
  const EntryKind kind = entryKind(path);
  // The link of a user's own folder never goes, and what it leads to is not emptied through a
  // deletion of the folder that holds it.
  if (kind == EntryKind::ShellFolder) return ERROR_ACCESS_DENIED;
  // A link to a folder of the same drive lists as that folder; it is not one to empty: what it leads
  // to lies elsewhere (or holds the link itself, and the walk would never end).
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      kind != EntryKind::Link;
  // Children are deleted before the folder. The walk stops at the first failure, and the children
  // already deleted stay deleted.
  if (folder) {
    for (const auto& entry : findFiles(childPath(path, "*")))
      if (long error = deletePermanently(childPath(path, entry.name))) return error;
    return removeDirectory(path) ? ERROR_SUCCESS : lastErrorOr(ERROR_ACCESS_DENIED);
  }
  // What reaches here with the directory bit is a reparse point or a link.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A link to a folder: removed itself where that is allowed (never what it leads to).
    return removeDirectory(path) ? ERROR_SUCCESS : lastErrorOr(ERROR_ACCESS_DENIED);
  }
  // The read-only bit is cleared before deleting. If clearing fails, the file is left in place and
  // that error is returned.
  if ((attributes & FILE_ATTRIBUTE_READONLY) && !setFileAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY))
    return lastErrorOr(ERROR_ACCESS_DENIED);
  return deleteFile(path) ? ERROR_SUCCESS : lastErrorOr(ERROR_ACCESS_DENIED);
}

// ---- the recycle bin -----------------------------------------------------------------------------

uint64_t treeSize(const fs::path& host) {
  // Gives the bytes of regular files only. Symlinks are not counted, and a status error gives 0.
  std::error_code error;
  const auto status = fs::symlink_status(host, error);
  if (error) return 0;
  if (fs::is_regular_file(status)) return fs::file_size(host, error);
  if (!fs::is_directory(status)) return 0;  // links are not followed
  uint64_t size = 0;
  // A failing step ends the walk, and the size summed so far is returned.
  for (fs::recursive_directory_iterator walk(host, fs::directory_options::skip_permission_denied, error), end;
       !error && walk != end; walk.increment(error)) {
    if (walk->is_regular_file(error) && !walk->is_symlink(error)) size += walk->file_size(error);
  }
  return size;
}

std::string recycleRecord(const std::string& originalPath, uint64_t size, Clock::time_point deleted) {
  // The terminating NUL is stored and counted in the length: "C:\a.txt" gives 9 units, so the
  // record is 28 + 18 = 46 bytes.
  const std::u16string units = hive::toUtf16(originalPath) + u'\0';
  const uint32_t length = static_cast<uint32_t>(units.size());
  const int64_t version = kRecycleRecordVersion;
  const uint64_t fileTime = toFileTime(deleted);
  std::string record(kRecycleRecordHeader, '\0');
  std::memcpy(record.data(), &version, 8);
  std::memcpy(record.data() + 8, &size, 8);
  std::memcpy(record.data() + 16, &fileTime, 8);
  std::memcpy(record.data() + 24, &length, 4);
  const auto bytes = hive::bytesOfUnits(units);
  record.append(bytes.begin(), bytes.end());
  return record;
}

std::optional<RecycledItem> parseRecycleRecord(const std::string& record) {
  // Only versions 1 and 2 are accepted; any other version gives nullopt.
  if (record.size() < 24) return std::nullopt;
  int64_t version = 0;
  RecycledItem item;
  uint64_t fileTime = 0;
  std::memcpy(&version, record.data(), 8);
  std::memcpy(&item.size, record.data() + 8, 8);
  std::memcpy(&fileTime, record.data() + 16, 8);
  size_t pathAt = 24, units = kVersion1PathUnits;
  if (version == kRecycleRecordVersion) {
    if (record.size() < kRecycleRecordHeader) return std::nullopt;
    uint32_t length = 0;
    std::memcpy(&length, record.data() + 24, 4);
    pathAt = kRecycleRecordHeader;
    units = length;
  } else if (version != 1) {
    return std::nullopt;
  }
  // The unit count is clamped to the bytes the record actually holds, so a short record or an
  // oversized length reads only what is there.
  units = std::min(units, (record.size() - pathAt) / 2);
  std::u16string path = hive::unitsOfBytes(reinterpret_cast<const uint8_t*>(record.data() + pathAt), units * 2);
  // The path is cut at its first NUL; a record with an empty path is rejected and never listed.
  path.resize(std::min(path.find(u'\0'), path.size()));
  if (path.empty()) return std::nullopt;
  item.originalPath = hive::toUtf8(path);
  item.deleted = fromFileTime(fileTime);
  return item;
}

// The Windows path of the user's bin on the drive whose root is given ("C:\"); created on request.
std::optional<std::string> binFolder(const std::string& driveRoot, bool create) {
  const std::string recycle = childPath(driveRoot, kRecycleFolder);
  const std::string bin = childPath(recycle, kUserSid);
  if (directoryExists(bin)) return bin;
  if (!create) return std::nullopt;
  if (!directoryExists(recycle)) {
    if (!createDirectory(recycle)) return std::nullopt;
    // A failure to set these attributes is ignored; the bin still works.
    setFileAttributes(recycle, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);  // as Windows keeps it
  }
  // ERROR_ALREADY_EXISTS is accepted because another program may create the bin between the check
  // and this call.
  if (!createDirectory(bin) && lastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  return bin;
}

// The roots ("C:\") of the drives that keep a recycle bin.
std::vector<std::string> drivesWithBins() {
  std::vector<std::string> roots;
  // Only drives that lie inside the prefix keep a bin; the root is rebuilt from the drive letter.
  for (const Drive& drive : listDrives())
    if (driveInsidePrefix(drive.root)) roots.push_back(std::string(1, drive.letter) + ":\\");
  return roots;
}

std::string freeRecycleName(const std::string& bin, const std::string& extension) {
  static thread_local std::mt19937 numbers(std::random_device{}());
  constexpr std::string_view kCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (;;) {
    std::string name;
    for (int i = 0; i < 6; ++i) name += kCharacters[numbers() % kCharacters.size()];
    name += extension;
    if (!fileExists(childPath(bin, "$R" + name)) && !fileExists(childPath(bin, "$I" + name))) return name;
  }
}

long recycle(const std::string& path) {
  const PathResolution resolution = resolveWindowsPath(path);
  // A path that leads through a foreign link is refused; any other failure to resolve counts as a
  // missing path.
  if (!resolution)
    return resolution.fault == PathFault::ThroughForeignLink ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
  if (resolution.leafIsForeignLink) return ERROR_ACCESS_DENIED;
  if (getFileAttributes(path) == INVALID_FILE_ATTRIBUTES) return lastErrorOr(ERROR_FILE_NOT_FOUND);
  if (!driveInsidePrefix(resolution.driveRoot)) return deletePermanently(path);

  // The resolved host path is turned back into a full Windows path, and its first three characters
  // ("C:\") are taken as the drive root.
  const std::string original = toWindowsPath(resolution.hostPath);
  const std::string driveRoot = original.substr(0, 3);
  auto bin = binFolder(driveRoot, true);
  if (!bin) return lastErrorOr(ERROR_ACCESS_DENIED);
  // An item already inside $Recycle.Bin is deleted for good.
  if (auto recycleHost = toHostPath(childPath(driveRoot, kRecycleFolder));
      recycleHost && isWithin(resolution.hostPath, *recycleHost))
    return deletePermanently(path);  // already in a bin: there is nowhere further to put it

  // The size is measured before the move and kept in the record, so the bin's total never walks
  // the $R tree again.
  const uint64_t size = treeSize(resolution.hostPath);
  const std::string name = freeRecycleName(*bin, std::string(extensionOf(original)));
  const std::string recycled = childPath(*bin, "$R" + name);
  // The item is moved first and its record written after. If the record cannot be written, any
  // partial record is deleted and the item is moved back, and the write's error is returned.
  if (!moveFile(path, recycled)) return lastErrorOr(ERROR_ACCESS_DENIED);
  if (!writeWholeFile(childPath(*bin, "$I" + name), recycleRecord(original, size, Clock::now()))) {
    const long error = lastErrorOr(ERROR_WRITE_FAULT);
    deleteFile(childPath(*bin, "$I" + name));
    moveFile(recycled, path);  // without its record the item could not be listed: put it back
    return error;
  }
  return ERROR_SUCCESS;
}

// ---- URL history ---------------------------------------------------------------------------------

std::string escapeField(std::string_view text) {
  // Backslash, tab, CR and LF are escaped, so a field never holds the tab separator or a line
  // break of the file.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescapeField(std::string_view text) {
  // Reverses escapeField: "a\tb" gives a real tab. A trailing lone backslash is kept as it is, and
  // any other escaped character stands for itself.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return out;
}

std::vector<UrlHistoryEntry> parseUrlHistory(const std::string& text) {
  // Each line after the first is "time<TAB>url<TAB>title". The time is hexadecimal, and text that
  // does not parse as a number gives the FILETIME 0.
  std::vector<UrlHistoryEntry> entries;
  size_t start = text.find('\n');  // past the header line
  while (start != std::string::npos && start + 1 < text.size()) {
    ++start;
    size_t end = text.find('\n', start);
    std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    start = end;
    // A trailing CR is stripped because formatUrlHistory ends each line with CRLF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t firstTab = line.find('\t');
    // The title is everything after the second tab; escaping keeps any tab out of the URL.
    const size_t secondTab = firstTab == std::string_view::npos ? firstTab : line.find('\t', firstTab + 1);
    if (secondTab == std::string_view::npos) continue;  // not a line of this format
    UrlHistoryEntry entry;
    entry.lastVisited = fromFileTime(std::strtoull(std::string(line.substr(0, firstTab)).c_str(), nullptr, 16));
    entry.url = unescapeField(line.substr(firstTab + 1, secondTab - firstTab - 1));
    entry.title = unescapeField(line.substr(secondTab + 1));
    // Entries with an empty URL are dropped.
    if (!entry.url.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::string formatUrlHistory(const std::vector<UrlHistoryEntry>& entries) {
  std::string text = std::string(kUrlHistoryHeader) + "\r\n";
  for (const auto& entry : entries) {
    char time[24];
    std::snprintf(time, sizeof time, "%016llX", static_cast<unsigned long long>(toFileTime(entry.lastVisited)));
    text += std::string(time) + "\t" + escapeField(entry.url) + "\t" + escapeField(entry.title) + "\r\n";
  }
  return text;
}

// The history file, read and rewritten under a lock on its folder so programs changing it together
// lose nothing; the new text is written beside it and renamed over it.
class UrlHistoryFile {
 public:
  UrlHistoryFile() {
    // On failure error_ is set and the object must not be read or written. An unresolvable history
    // folder gives ERROR_PATH_NOT_FOUND.
    auto folder = getSpecialFolderPath(CSIDL_HISTORY, true);
    auto host = folder ? toHostPath(*folder) : std::nullopt;
    if (!host) {
      error_ = ERROR_PATH_NOT_FOUND;
      return;
    }
    file_ = *host / kUrlHistoryFile;
    lock_ = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // flock blocks until every other holder releases the lock. Failing to open the folder or to
    // lock it gives ERROR_ACCESS_DENIED.
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) error_ = ERROR_ACCESS_DENIED;
  }
  ~UrlHistoryFile() {
    // Closing the descriptor releases the lock, so the lock lasts exactly as long as the object.
    if (lock_ >= 0) ::close(lock_);
  }
  UrlHistoryFile(const UrlHistoryFile&) = delete;
  UrlHistoryFile& operator=(const UrlHistoryFile&) = delete;

  long error() const { return error_; }

  std::vector<UrlHistoryEntry> read() const {
    std::error_code missing;
    // A missing file reads as an empty history; so does a file that cannot be read.
    if (!fs::exists(file_, missing)) return {};
    auto text = readWholeFile(file_.string());
    return text ? parseUrlHistory(*text) : std::vector<UrlHistoryEntry>{};
  }

  long write(const std::vector<UrlHistoryEntry>& entries) const {
    return replaceFileContent(file_, formatUrlHistory(entries));
  }

 private:
  fs::path file_;
  int lock_ = -1;
  long error_ = ERROR_SUCCESS;
};

// ---- the open verb -------------------------------------------------------------------------------

// The open command's placeholders filled in; a command that never names the file gets it appended.
std::string fillOpenCommand(std::string_view command, const std::string& file, std::string_view parameters) {
  // For example, "app.exe %1" with C:\a.txt gives "app.exe C:\a.txt", while "app.exe" alone gives
  // "app.exe "C:\a.txt"". %1, %L and %l are filled without quotes, so the command must supply its
  // own. "%%" gives "%", an unknown code is kept as written, and a lone trailing % is kept.
  std::string out;
  bool namedFile = false;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '%' || i + 1 == command.size()) {
      out += command[i];
      continue;
    }
    const char code = command[++i];
    if (code == '1' || code == 'L' || code == 'l') {
      out += file;
      namedFile = true;
    } else if (code == '*') {
      out += parameters;
    } else if (code >= '2' && code <= '9') {
      // nothing: the shell hands over one file
    } else if (code == '%') {
      out += '%';
    } else {
      out += '%';
      out += code;
    }
  }
  if (!namedFile) out += " \"" + file + "\"";
  return out;
}

std::optional<std::string> openCommandOf(const std::vector<std::string>& classes) {
  // Classes are tried in order, and the first with a non-empty default command wins. Empty names
  // are skipped, such as an extension whose key has no default value.
  for (const auto& name : classes) {
    if (name.empty()) continue;
    if (auto command = RegReadString(HKEY_CLASSES_ROOT, name + "\\shell\\open\\command", "");
        command && !command->empty())
      return command;
  }
  return std::nullopt;
}

}  // namespace

// ---- deleting through the shell ------------------------------------------------------------------

long shellDeletePaths(const std::vector<std::string>& paths, ShellDelete mode) {
  // Paths are handled in order, and the first failure ends the call; paths handled before it stay
  // deleted.
  for (const auto& path : paths) {
    const PathResolution resolution = resolveWindowsPath(path);
    // A whole drive is never emptied by a delete: its root goes nowhere.
    if (resolution && resolution.hostPath == resolution.driveRoot) return ERROR_ACCESS_DENIED;
    const long error = mode == ShellDelete::ToRecycleBin ? recycle(path) : deletePermanently(path);
    if (error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

long shellDelete(std::string_view path, ShellDelete mode) { return shellDeletePaths({std::string(path)}, mode); }

// Records are sorted by name so the listing order stays the same between calls. A record whose
// bytes do not parse, or whose $R file is gone, is skipped.
std::vector<RecycledItem> listRecycleBin() {
  std::vector<RecycledItem> items;
  for (const auto& root : drivesWithBins()) {
    auto bin = binFolder(root, false);
    if (!bin) continue;
    auto records = findFiles(childPath(*bin, "$I*"));
    std::sort(records.begin(), records.end(), [](const FindData& a, const FindData& b) { return a.name < b.name; });
    for (const auto& record : records) {
      // Dropping the "$I" prefix from the record's name leaves the shared suffix of the $R file.
      const std::string recycled = childPath(*bin, "$R" + record.name.substr(2));
      auto bytes = readWholeFile(childPath(*bin, record.name));
      auto item = bytes ? parseRecycleRecord(*bytes) : std::nullopt;
      if (!item || !fileExists(recycled)) continue;
      item->recycledPath = recycled;
      items.push_back(std::move(*item));
    }
  }
  return items;
}

RecycleBinInfo queryRecycleBin() {
  // Sums the sizes recorded at recycling time, not the current sizes on disk.
  RecycleBinInfo info;
  for (const auto& item : listRecycleBin()) {
    info.size += item.size;
    ++info.items;
  }
  return info;
}

long emptyRecycleBin() {
  long first = ERROR_SUCCESS;
  for (const auto& root : drivesWithBins()) {
    auto bin = binFolder(root, false);
    if (!bin) continue;
    // Every entry in the bin goes, including $R files without a record. The loop goes on past
    // failures and returns the first error.
    for (const auto& entry : findFiles(childPath(*bin, "*"))) {
      const long error = deletePermanently(childPath(*bin, entry.name));
      if (first == ERROR_SUCCESS) first = error;
    }
  }
  return first;
}

long clearRecentDocuments() {
  long first = ERROR_SUCCESS;
  // A Recent folder the registry places outside the machine (through Z:) holds the host's files.
  if (auto recent = getSpecialFolderPath(CSIDL_RECENT); recent && MachineBounds::current().ownsFolder(*recent)) {
    // Only entries matching *.lnk are deleted, and folders with that name are skipped.
    for (const auto& link : findFiles(childPath(*recent, "*.lnk"))) {
      if (link.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const long error = deletePermanently(childPath(*recent, link.name));
      if (first == ERROR_SUCCESS) first = error;
    }
  }
  const long error = RegDeleteKeyTree(HKEY_CURRENT_USER, kRecentDocsKey);
  // A missing RecentDocs key is not an error.
  if (first == ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) first = error;
  return first;
}

long addUrlToHistory(std::string_view url, std::string_view title) {
  // The lock is held from the read to the write, so URLs added by other programs at the same time
  // are kept. A known URL, matched exactly, keeps its place in the list; a new one is appended.
  if (url.empty()) return ERROR_INVALID_PARAMETER;
  UrlHistoryFile file;
  if (file.error()) return file.error();
  auto entries = file.read();
  auto known = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.url == url; });
  if (known == entries.end()) known = entries.insert(entries.end(), UrlHistoryEntry{std::string(url), {}, {}});
  known->title = title;
  known->lastVisited = Clock::now();
  return file.write(entries);
}

long enumUrlHistory(std::vector<UrlHistoryEntry>* entries) {
  UrlHistoryFile file;
  if (file.error()) return file.error();
  // A null pointer only checks that the history can be locked.
  if (entries) *entries = file.read();
  return ERROR_SUCCESS;
}

long deleteUrlFromHistory(std::string_view url) {
  UrlHistoryFile file;
  if (file.error()) return file.error();
  auto entries = file.read();
  // Every entry with the URL is removed; ERROR_FILE_NOT_FOUND when there is none.
  const auto kept = std::remove_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.url == url; });
  if (kept == entries.end()) return ERROR_FILE_NOT_FOUND;
  entries.erase(kept, entries.end());
  return file.write(entries);
}

long clearUrlHistory() {
  UrlHistoryFile file;
  if (file.error()) return file.error();
  // Leaves a file holding only the header line.
  return file.write({});
}

StartResult shellOpen(std::string_view file, std::string_view parameters, const std::optional<std::string>& directory) {
  const std::string name(file);
  const std::string extension = asciiLowered(extensionOf(name));
  // The extension alone decides this branch; the file's existence is not checked, and startProcess
  // finds it.
  if (extension == ".exe" || extension == ".com") {
    // A program runs itself, found as CreateProcess finds it (a bare name too).
    return startProcess("\"" + name + "\"" + (parameters.empty() ? "" : " " + std::string(parameters)), directory);
  }
  const uint32_t attributes = getFileAttributes(name);
  const auto host = toHostPath(name);
  if (attributes == INVALID_FILE_ATTRIBUTES || !host)
    return StartResult{kStartFileNotFound, "\"" + name + "\" does not exist", {}};
  const std::string fullPath = toWindowsPath(*host);

  std::vector<std::string> classes;
  // Folders try Directory, then Folder. A file first tries the ProgID named by its extension's
  // default value, then the extension's own key. A file with no extension has no classes and gets
  // ERROR_NO_ASSOCIATION.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    classes = {"Directory", "Folder"};
  } else if (!extension.empty()) {
    classes = {RegReadString(HKEY_CLASSES_ROOT, extension, "").value_or(""), extension};
  }
  auto command = openCommandOf(classes);
  if (!command) return StartResult{ERROR_NO_ASSOCIATION, "no program opens \"" + fullPath + "\"", {}};
  // Environment strings are expanded before the placeholders are filled, so a %...% inside the
  // file name is never expanded.
  return startProcess(fillOpenCommand(expandEnvironmentStrings(*command), fullPath, parameters), directory);
}

}  // namespace platform
