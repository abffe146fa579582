#include "refresher/update/file_install.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/http/http_get.h"
#include "common/protected_db/protected_file.h"
#include "common/quarantine/quarantine_copy.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/windows_path.h"

namespace update {
namespace {

constexpr std::array<std::string_view, 3> kDeferredModuleNames = {"KOR.DLL", "TRAY_KOR.DLL", "TESKARSHELLEX.DLL"};
constexpr size_t kReadBlock = 64 * 1024;

enum class DownloadEnd { Complete, Failed, LongerThanListed };

// The MD5 of the blocks of a download, taken on a thread of its own while the transfer goes on, so
// that checking a large file costs neither a second reading of it nor time after its last byte.
class DownloadDigest {
 public:
  DownloadDigest() : md5_(Botan::HashFunction::create_or_throw("MD5")), worker_([this] { Work(); }) {}
  ~DownloadDigest() { Finish(); }

  // Waits while more than kMostWaiting bytes wait to be hashed, so memory stays bounded.
  void Add(std::string_view block) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waitingBytes_ < kMostWaiting; });
    waiting_.emplace_back(block);
    waitingBytes_ += block.size();
    changed_.notify_all();
  }

  // Upper-case hexadecimal MD5 of every block added.
  std::string Finish() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (digest_.empty()) digest_ = Botan::hex_encode(md5_->final());
    return digest_;
  }

 private:
  static constexpr size_t kMostWaiting = 8u << 20;

  void Work() {
    for (;;) {
      std::string block;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || ended_; });
        if (waiting_.empty()) return;
        block = std::move(waiting_.front());
        waiting_.pop_front();
      }
      md5_->update(reinterpret_cast<const uint8_t*>(block.data()), block.size());
      {
        std::lock_guard lock(mutex_);
        waitingBytes_ -= block.size();
      }
      changed_.notify_all();
    }
  }

  std::unique_ptr<Botan::HashFunction> md5_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  size_t waitingBytes_ = 0;
  bool ended_ = false;
  std::string digest_;
  std::thread worker_;  // last: it starts once everything it uses exists
};

// The download into path: Complete when the whole reply arrived with a success status and every byte
// reached the file. Any other end leaves no file.
// digest: when given, the MD5 of the bytes written is taken on the way.
// inMemory: when given, the bytes go there instead of to a file (a protected file, unpacked at
// once; the list's size bounds it), and any end but Complete leaves it empty.
DownloadEnd Download(const VersionEntry& entry, const std::string& path, const DownloadLimits& limits,
                     std::stop_token stop, const FileProgress& progress, uint64_t* received, DownloadDigest* digest,
                     std::string* inMemory = nullptr) {
  std::optional<platform::File> file;
  if (!inMemory) {
    file = platform::File::open(path, platform::File::Write, platform::File::Disposition::CreateAlways);
    if (!file) return DownloadEnd::Failed;
  }

  const int64_t expected = entry.packedSize != 0 ? entry.packedSize : entry.fsize;
  common::HttpGetOptions options;
  options.agent = kDownloadAgent;
  options.headers = {kDownloadAcceptHeader};
  options.useSystemProxy = false;
  options.followRedirects = true;
  options.stop = std::move(stop);
  options.minimumSpeed = limits.minimumSpeed;
  options.stallSeconds = limits.speedPeriodSeconds;
  // Nothing beyond the size the list gives can be installed: more is dropped as it arrives.
  options.sizeLimit = expected > 0 ? static_cast<uint64_t>(expected) : limits.unsizedFileLimit;
  uint64_t written = 0;
  int shownPercent = -1;
  if (inMemory && expected > 0) inMemory->reserve(static_cast<size_t>(expected));
  const common::HttpGetResult result = common::HttpGet(entry.furl, options, [&](std::string_view block) {
    if (inMemory)
      inMemory->append(block);
    else if (!file->write(block.data(), block.size()))
      return false;
    if (digest) digest->Add(block);
    written += block.size();
    if (expected > 0 && progress) {
      const int percent = static_cast<int>(written * 100 / static_cast<uint64_t>(expected));
      // The bar moves in whole percents: one report per step is enough.
      if (percent != shownPercent) progress(shownPercent = percent);
    }
    return true;
  });
  const bool closed = !file || file->close();
  *received = written;
  if (result.Succeeded() && closed) return DownloadEnd::Complete;
  if (inMemory)
    inMemory->clear();
  else
    platform::deleteFile(path);
  return result.overLimit ? DownloadEnd::LongerThanListed : DownloadEnd::Failed;
}

void DeleteIfPresent(const std::string& path) {
  if (platform::fileExists(path)) platform::deleteFile(path);
}

}  // namespace

std::string FileMd5(const std::string& path) {
  std::optional<platform::File> file =
      platform::File::open(path, platform::File::Read, platform::File::Disposition::OpenExisting);
  if (!file) return {};
  const std::unique_ptr<Botan::HashFunction> md5 = Botan::HashFunction::create_or_throw("MD5");
  std::string block(kReadBlock, '\0');
  for (;;) {
    const std::optional<size_t> count = file->read(block.data(), block.size());
    if (!count) return {};
    if (*count == 0) break;
    md5->update(reinterpret_cast<const uint8_t*>(block.data()), *count);
  }
  return Botan::hex_encode(md5->final());
}

bool PassesThroughLink(const std::string& installDir, const std::string& target) {
  for (std::string folder = platform::parentFolder(target); folder.size() > installDir.size();
       folder = platform::parentFolder(folder))
    if (platform::entryKind(folder) == platform::EntryKind::Link) return true;
  return false;
}

void RemoveLeftovers(const std::string& installDir) {
  std::vector<std::string> folders{installDir};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    for (const platform::FindData& found : platform::findFiles(platform::joinPath(folder, "*"))) {
      const std::string path = platform::joinPath(folder, found.name);
      if (found.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) continue;
      const platform::EntryKind kind = platform::entryKind(path);
      if (kind == platform::EntryKind::Folder)
        folders.push_back(path);
      else if (kind != platform::EntryKind::Link &&
               (found.name.ends_with(kDownloadSuffix) ||
                found.name.ends_with(std::string(kDownloadSuffix) + kUnpackedSuffix)))
        platform::deleteFile(path);
    }
  }
}

bool IsDeferredModule(const VersionEntry& entry) {
  if (entry.type != EntryType::File) return false;
  for (const std::string_view name : kDeferredModuleNames)
    if (platform::equalsIgnoringCase(entry.fname, name)) return true;
  return false;
}

PreparedFile PrepareFile(const VersionEntry& entry, const std::string& target, const DownloadLimits& limits,
                         std::stop_token stop, const FileProgress& progress) {
  const std::string downloaded = target + kDownloadSuffix;
  DeleteIfPresent(downloaded);
  uint64_t received = 0;
  // A plain file is checked against the digest taken while it arrived; a protected one is kept in
  // memory, unpacked and checked there, and written once.
  std::optional<DownloadDigest> plainDigest;
  const bool packed = entry.packedSize != 0;
  if (!packed && !entry.fmd5.empty()) plainDigest.emplace();
  std::string packedBytes;
  switch (Download(entry, downloaded, limits, stop, progress, &received, plainDigest ? &*plainDigest : nullptr,
                   packed ? &packedBytes : nullptr)) {
    case DownloadEnd::Complete: break;
    case DownloadEnd::LongerThanListed:
      return {packed ? FileOutcome::WrongPackedSize : FileOutcome::DownloadFailed, {}};
    case DownloadEnd::Failed: return {stop.stop_requested() ? FileOutcome::Stopped : FileOutcome::DownloadFailed, {}};
  }
  if (!packed) {
    // The list's checksum guards against a damaged transfer (it comes from the same server).
    if (plainDigest && !platform::equalsIgnoringCase(plainDigest->Finish(), entry.fmd5)) {
      platform::deleteFile(downloaded);
      return {FileOutcome::WrongChecksum, {}};
    }
    return {FileOutcome::Pending, downloaded};
  }

  if (received != static_cast<uint64_t>(entry.packedSize)) return {FileOutcome::WrongPackedSize, {}};
  std::string whyNotDeciphered;
  const std::optional<std::string> content =
      common::UnprotectedContent(std::move(packedBytes), std::nullopt, whyNotDeciphered);
  if (!content) return {FileOutcome::NotUnpacked, {}};
  if (content->size() != static_cast<uint64_t>(entry.fsize)) return {FileOutcome::WrongUnpackedSize, {}};
  if (!entry.fmd5.empty() && !platform::equalsIgnoringCase(common::UpperHexMd5(*content), entry.fmd5))
    return {FileOutcome::WrongChecksum, {}};
  const std::string unpacked = downloaded + kUnpackedSuffix;
  DeleteIfPresent(unpacked);
  if (!platform::writeWholeFile(unpacked, *content)) {
    DeleteIfPresent(unpacked);
    return {FileOutcome::NotUnpacked, {}};
  }
  platform::setFileAttributes(unpacked, platform::FILE_ATTRIBUTE_NORMAL);
  return {FileOutcome::Pending, unpacked};
}

FileOutcome PlaceFile(const std::string& prepared, const std::string& target, EntryType type) {
  // A FIFO, a socket or a device node where the suite's file belongs holds nothing of it, and a move
  // replaces only files: it goes first, so the file can take its place.
  const platform::EntryKind present = platform::entryKind(target);
  if (present == platform::EntryKind::Special) platform::deleteFile(target);
  // A program that could not be started would be worse than the old one: without its permissions
  // the new file is not put in place.
  bool permitted = true;
  if (present == platform::EntryKind::File)
    permitted = platform::copyFilePermissions(target, prepared);
  else if (type == EntryType::File)
    permitted = platform::giveProgramPermissions(prepared);
  if (permitted && platform::moveFile(prepared, target, true)) return FileOutcome::Installed;
  const std::string waiting = target + kDownloadSuffix;
  if (prepared != waiting) platform::moveFile(prepared, waiting, true);
  return FileOutcome::TargetKept;
}

}  // namespace update
