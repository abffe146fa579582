#include "common/protected_db/working_copies.h"

#include "common/database/sqlite_storage_vfs.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "common/protected_db/working_folders.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace common {

namespace {

constexpr const char* kOwnerPrefix = "TeskarunWorkingCopy.";
constexpr const char* kPendingExtension = ".pending";
constexpr const char* kTemporaryPendingPrefix = "~teskarun-";
// The journals SQLite keeps beside a database, named after it.
constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};
// Page 1 of a database of the suite starts with these 16 bytes on disk (common/database).
constexpr std::string_view kSuiteDatabaseHeader("               \0", 16);
constexpr size_t kDigestCharacters = 16;

std::string OwnerName(std::string_view fileName) { return kOwnerPrefix + platform::asciiUppered(fileName); }

std::string Digest(std::string_view bytes) {
  const std::unique_ptr<Botan::HashFunction> sha = Botan::HashFunction::create_or_throw("SHA-256");
  sha->update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return Botan::hex_encode(sha->final(), false).substr(0, kDigestCharacters);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "1A2B.tmp" as the temporary-file service names files without a prefix, and the journals beside
// such a file: the working copy's own name, or nullopt for any other name.
std::optional<std::string> WorkingCopyNameOf(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 4) return std::nullopt;
  for (size_t i = 0; i < dot; ++i)
    if (!IsHexDigit(name[i])) return std::nullopt;
  const std::string_view base = name.substr(0, dot + 4);
  if (!platform::equalsIgnoringCase(name.substr(dot, 4), ".tmp")) return std::nullopt;
  const std::string_view suffix = name.substr(base.size());
  if (suffix.empty()) return std::string(base);
  for (const char* journal : kJournalSuffixes)
    if (platform::equalsIgnoringCase(suffix, journal)) return std::string(base);
  return std::nullopt;
}

// True when the file holds a database of the suite. A copy its owner has open cannot be read
// (its connection holds it exclusively) and is therefore never taken for a stale one.
bool HoldsSuiteDatabase(const std::string& path) {
  if (platform::entryKind(path) != platform::EntryKind::File) return false;
  std::optional<platform::File> file = platform::File::open(
      path, platform::File::Read, platform::File::Disposition::OpenExisting, {.regularFileOnly = true});
  if (!file) return false;
  char header[16];
  size_t filled = 0;
  while (filled < sizeof header) {
    const std::optional<size_t> count = file->read(header + filled, sizeof header - filled);
    if (!count || *count == 0) break;
    filled += *count;
  }
  return std::string_view(header, filled) == kSuiteDatabaseHeader;
}

void RemoveStaleWorkingCopiesOnce(const std::string& folder) {
  static std::mutex sweptMutex;
  static std::set<std::string> swept;
  const std::optional<std::filesystem::path> host = platform::toHostPath(folder);
  const std::string key = host ? host->string() : folder;
  {
    std::lock_guard lock(sweptMutex);
    if (!swept.insert(key).second) return;
  }
  RemoveStaleWorkingCopies(folder);
}

std::optional<std::string> TemporaryPendingPath(const std::string& protectedPath, const std::string& contentDigest) {
  const std::optional<std::string> folder = TemporaryFolder();
  const std::optional<std::filesystem::path> host = platform::toHostPath(protectedPath);
  if (!folder || !host) return std::nullopt;
  // The host path names the file however the caller spelled it; case is not part of a Windows name.
  const std::string name = kTemporaryPendingPrefix + Digest(platform::asciiLowered(host->string())) + "." +
                           contentDigest + kPendingExtension;
  return JoinPath(*folder, name);
}

std::string BesidePendingPath(const std::string& protectedPath, const std::string& contentDigest) {
  return protectedPath + "." + contentDigest + kPendingExtension;
}

}  // namespace

WorkingCopy WorkingCopy::Create() {
  const std::optional<std::string> folder = TemporaryFolder();
  if (!folder) throw std::runtime_error("GetTempPath Fail");
  RemoveStaleWorkingCopiesOnce(*folder);
  constexpr int kNameTries = 16;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::optional<std::string> file = platform::getTempFileName(*folder, "");
    if (!file) break;
    std::optional<platform::NamedMutex> owner =
        platform::NamedMutex::create(OwnerName(platform::leafName(*file)), false);
    // Without the machine's runtime folder no copy has an owner, and none is ever taken for stale.
    if (!owner || !owner->alreadyExisted()) return WorkingCopy(std::move(*file), std::move(owner));
    // A program removing an earlier, stale copy of this name still holds it: take another name.
    owner.reset();
    platform::deleteFile(*file);
  }
  throw std::runtime_error("GetTempFileName Fail");
}

WorkingCopy::WorkingCopy(WorkingCopy&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), owner_(std::move(other.owner_)) {
  other.owner_.reset();
}

WorkingCopy& WorkingCopy::operator=(WorkingCopy&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, std::string());
    owner_ = std::move(other.owner_);
    other.owner_.reset();
  }
  return *this;
}

WorkingCopy::~WorkingCopy() { Remove(); }

void WorkingCopy::Remove() {
  if (!path_.empty()) {
    // Content held in memory for it goes with it: no later file may take it for its own.
    if (const std::optional<std::filesystem::path> host = platform::toHostPath(path_)) DropStorageImage(host->string());
    platform::deleteFile(path_);  // gone already when it was delete-on-close
  }
  path_.clear();
  owner_.reset();  // only once the file is gone
}

void WorkingCopy::Disown() {
  path_.clear();
  owner_.reset();
}

void RemoveStaleWorkingCopies(const std::string& temporaryFolder) {
  if (!platform::prefixRuntimeFolder()) return;
  std::set<std::string> names;
  for (const platform::FindData& entry : platform::findFiles(JoinPath(temporaryFolder, "*.tmp*")))
    if (auto name = WorkingCopyNameOf(entry.name)) names.insert(*name);
  for (const std::string& name : names) {
    const std::string path = JoinPath(temporaryFolder, name);
    // Journals are taken only with the copy they belong to.
    if (!HoldsSuiteDatabase(path)) continue;
    std::optional<platform::NamedMutex> owner = platform::NamedMutex::create(OwnerName(name), false);
    if (!owner || owner->alreadyExisted()) continue;  // its program is still at work on it
    for (const char* journal : kJournalSuffixes) platform::deleteFile(path + journal);
    platform::deleteFile(path);
  }
}

bool IsWorkingCopyInUse(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return false;
  std::string_view leaf = std::string_view(path).substr(cut + 1);
  // The copy is written through a hidden temporary beside it (".1A2B.tmp.0123abcd"), renamed over it
  // once whole: a scanner holding that would hold the copy its program is about to open.
  constexpr size_t kTemporarySuffix = 9;  // "." and 8 hexadecimal digits
  if (leaf.size() > 1 + kTemporarySuffix && leaf[0] == '.' && leaf[leaf.size() - kTemporarySuffix] == '.' &&
      std::all_of(leaf.end() - 8, leaf.end(), IsHexDigit))
    leaf = leaf.substr(1, leaf.size() - 1 - kTemporarySuffix);
  const std::optional<std::string> name = WorkingCopyNameOf(leaf);
  if (!name) return false;
  const std::optional<std::string> folder = TemporaryFolder();
  if (!folder) return false;
  const std::optional<std::filesystem::path> temporary = platform::toHostPath(*folder);
  const std::optional<std::filesystem::path> parent = platform::toHostPath(path.substr(0, cut));
  const auto folderOf = [](const std::filesystem::path& host) {
    const std::filesystem::path normal = host.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
  };
  if (!temporary || !parent || folderOf(*temporary) != folderOf(*parent)) return false;
  // Its owner holds the mutex named after it for as long as the copy lives.
  std::optional<platform::NamedMutex> owner = platform::NamedMutex::create(OwnerName(*name), false);
  return owner && owner->alreadyExisted();
}

std::string ContentDigestOf(std::string_view protectedBytes) { return Digest(protectedBytes); }

std::optional<std::string> ProtectedContentDigest(const std::string& protectedPath) {
  const std::optional<std::string> bytes = platform::readWholeFile(protectedPath);
  if (bytes) return Digest(*bytes);
  const long error = platform::lastError();
  if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND) return "new";
  return std::nullopt;
}

std::optional<std::string> FindPendingCopy(const std::string& protectedPath, const std::string& contentDigest) {
  std::optional<std::string> found;
  std::optional<platform::FileClock::time_point> foundWritten;
  for (std::optional<std::string> candidate :
       {std::optional<std::string>(BesidePendingPath(protectedPath, contentDigest)),
        TemporaryPendingPath(protectedPath, contentDigest)}) {
    if (!candidate || platform::entryKind(*candidate) != platform::EntryKind::File) continue;
    const std::optional<platform::FileTimes> times = platform::getFileTimes(*candidate);
    const std::optional<platform::FileClock::time_point> written =
        times ? std::optional(times->lastWrite) : std::nullopt;
    if (!found || (written && (!foundWritten || *written > *foundWritten))) {
      found = std::move(candidate);
      foundWritten = written;
    }
  }
  return found;
}

void RemovePendingCopies(const std::string& protectedPath, const std::string& contentDigest) {
  platform::deleteFile(BesidePendingPath(protectedPath, contentDigest));
  if (const std::optional<std::string> temporary = TemporaryPendingPath(protectedPath, contentDigest))
    platform::deleteFile(*temporary);
}

std::optional<std::string> KeepAsPendingCopy(const std::string& workingCopyPath, const std::string& protectedPath,
                                             const std::string& contentDigest) {
  const std::string beside = BesidePendingPath(protectedPath, contentDigest);
  if (platform::moveFile(workingCopyPath, beside, true)) return beside;
  const std::optional<std::string> temporary = TemporaryPendingPath(protectedPath, contentDigest);
  if (temporary && platform::moveFile(workingCopyPath, *temporary, true)) return temporary;
  return std::nullopt;
}

}  // namespace common
