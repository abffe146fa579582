#include "refresher/update/file_install.h"

#include <botan/hash.h>
#include <botan/hex.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/http/http_get.h"
#include "common/protected_db/protected_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/windows_path.h"

namespace update {
namespace {

constexpr std::array<std::string_view, 3> kDeferredModuleNames = {"KOR.DLL", "TRAY_KOR.DLL", "TESKARSHELLEX.DLL"};
constexpr size_t kReadBlock = 64 * 1024;

enum class DownloadEnd { Complete, Failed, LongerThanListed };

// An MD5 in upper-case hexadecimal. libcrypto's, whose assembly form takes about 15% less time than
// Botan's here (the updater hashes every byte it installs); Botan's where libcrypto offers none (a
// system that allows only approved algorithms).
class Md5 {
 public:
  Md5() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) {
      context_.reset();
      botan_ = Botan::HashFunction::create_or_throw("MD5");
    }
  }
  // Never throws: it may run on a worker thread. A failure shows in HexFinal.
  void Update(std::string_view bytes) {
    if (botan_)
      botan_->update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    else if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
      failed_ = true;
  }
  std::string HexFinal() {
    if (botan_) return Botan::hex_encode(botan_->final());
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (failed_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) throw std::runtime_error("MD5 failed");
    return Botan::hex_encode(digest, length);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
  std::unique_ptr<Botan::HashFunction> botan_;
  bool failed_ = false;
};

std::string UpperHexMd5(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes);
  return md5.HexFinal();
}

// The bytes of a download gathered into chunks, each handed to a thread of its own that does the
// chunk's work (taking its MD5, deciphering it) while the transfer goes on, so that a large file
// costs neither a second reading nor much time after its last byte. A block of the transfer is
// often only a few kilobytes: handing each over on its own (a wake-up of the thread each) cost more
// than the work. Chunks are small enough to stay in the processor's cache and are used again once
// done; at most kMostWaiting wait, so memory stays bounded.
class ChunkWorker {
 public:
  // Runs on the worker thread, on each chunk in the order the bytes came; it may change the chunk.
  using Work = std::function<void(std::string& chunk)>;
  // Runs on the receiving thread on each chunk before it is handed over; false refuses it (a file
  // that cannot be written) and the chunk is not handed over.
  using Check = std::function<bool(std::string_view chunk)>;

  static constexpr size_t kChunkSize = 128u << 10;  // a whole number of cipher blocks

  explicit ChunkWorker(Work work, Check check = {})
      : work_(std::move(work)), check_(std::move(check)), worker_([this] { Run(); }) {
    filling_.reserve(kChunkSize);
  }
  ~ChunkWorker() { Finish(); }
  ChunkWorker(const ChunkWorker&) = delete;
  ChunkWorker& operator=(const ChunkWorker&) = delete;

  // False when the check refused a chunk; nothing more is taken then.
  bool Add(std::string_view bytes) {
    while (!bytes.empty() && !refused_) {
      const size_t taken = std::min(kChunkSize - filling_.size(), bytes.size());
      filling_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (filling_.size() == kChunkSize) HandOver();
    }
    return !refused_;
  }

  // Hands over the chunk being filled and waits until every chunk is done; false when the check
  // refused a chunk or the work failed. Later calls only return that answer.
  bool Finish() {
    if (!finished_) {
      finished_ = true;
      if (!filling_.empty()) HandOver();
      {
        std::lock_guard lock(mutex_);
        ended_ = true;
      }
      changed_.notify_all();
      if (worker_.joinable()) worker_.join();
    }
    return !refused_;
  }

  // What the work raised (memory running out...), raised again on the caller's thread after Finish.
  void ThrowIfFailed() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr size_t kMostWaiting = 16;

  void HandOver() {
    if (refused_ || (check_ && !check_(filling_))) {
      refused_ = true;
      return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
    if (failure_) {  // the transfer ends: nothing more can be done with what comes
      refused_ = true;
      return;
    }
    waiting_.push_back(std::move(filling_));
    if (spare_.empty()) {
      filling_ = std::string();
      filling_.reserve(kChunkSize);
    } else {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
  }

  void Run() {
    for (;;) {
      std::string chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || ended_; });
        if (waiting_.empty()) return;
        chunk = std::move(waiting_.front());
      }
      std::exception_ptr failure;
      try {
        if (!failed_) work_(chunk);
      } catch (...) {
        failure = std::current_exception();
        failed_ = true;
      }
      chunk.clear();
      {
        std::lock_guard lock(mutex_);
        waiting_.pop_front();  // only now: the chunk's place counts until its work is done
        spare_.push_back(std::move(chunk));
        if (failure) failure_ = failure;
      }
      changed_.notify_all();
    }
  }

  Work work_;
  Check check_;
  std::string filling_;  // the receiving thread's
  bool refused_ = false;
  bool finished_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;  // the front one is being worked on while it is not empty
  std::vector<std::string> spare_;
  bool ended_ = false;
  std::exception_ptr failure_;  // the first the work raised; no chunk is worked on after it
  bool failed_ = false;         // the worker thread's
  std::thread worker_;          // last: it starts once everything it uses exists
};

// Takes one block of a download; false ends the transfer as a failure (a file that cannot be written).
using BlockSink = std::function<bool(std::string_view block)>;

// The download of the entry's file, each block handed to sink: Complete when the whole reply arrived
// with a success status and sink took every byte.
DownloadEnd Download(const VersionEntry& entry, const DownloadLimits& limits, std::stop_token stop,
                     const FileProgress& progress, uint64_t* received, const BlockSink& sink) {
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
  uint64_t taken = 0;
  int shownPercent = -1;
  const common::HttpGetResult result = common::HttpGet(entry.furl, options, [&](std::string_view block) {
    if (!sink(block)) return false;
    taken += block.size();
    if (expected > 0 && progress) {
      const int percent = static_cast<int>(taken * 100 / static_cast<uint64_t>(expected));
      // The bar moves in whole percents: one report per step is enough.
      if (percent != shownPercent) progress(shownPercent = percent);
    }
    return true;
  });
  *received = taken;
  if (result.Succeeded()) return DownloadEnd::Complete;
  return result.overLimit ? DownloadEnd::LongerThanListed : DownloadEnd::Failed;
}

// A plain file downloaded into path, its MD5 taken on the way (upper-case hexadecimal into digest)
// when digest is given. Any end but Complete leaves no file.
DownloadEnd DownloadPlain(const VersionEntry& entry, const std::string& path, const DownloadLimits& limits,
                          std::stop_token stop, const FileProgress& progress, uint64_t* received, std::string* digest) {
  std::optional<platform::File> file =
      platform::File::open(path, platform::File::Write, platform::File::Disposition::CreateAlways);
  if (!file) return DownloadEnd::Failed;
  const auto write = [&file](std::string_view bytes) { return file->write(bytes.data(), bytes.size()); };
  DownloadEnd end;
  bool written = true;
  if (digest) {
    // Each chunk is written here and hashed on the worker thread.
    Md5 md5;
    ChunkWorker hashing([&md5](std::string& chunk) { md5.Update(chunk); }, write);
    end = Download(entry, limits, std::move(stop), progress, received,
                   [&hashing](std::string_view block) { return hashing.Add(block); });
    written = hashing.Finish();
    if (written) *digest = md5.HexFinal();
  } else {
    end = Download(entry, limits, std::move(stop), progress, received, write);
  }
  const bool closed = file->close();
  if (end == DownloadEnd::Complete && written && closed) return DownloadEnd::Complete;
  platform::deleteFile(path);
  return end == DownloadEnd::Complete ? DownloadEnd::Failed : end;
}

void DeleteIfPresent(const std::string& path) {
  if (platform::fileExists(path)) platform::deleteFile(path);
}

}  // namespace

std::string FileMd5(const std::string& path) {
  std::optional<platform::File> file =
      platform::File::open(path, platform::File::Read, platform::File::Disposition::OpenExisting);
  if (!file) return {};
  Md5 md5;
  std::string block(kReadBlock, '\0');
  for (;;) {
    const std::optional<size_t> count = file->read(block.data(), block.size());
    if (!count) return {};
    if (*count == 0) break;
    md5.Update(std::string_view(block.data(), *count));
  }
  return md5.HexFinal();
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
  const bool packed = entry.packedSize != 0;
  if (!packed) {
    // Checked against the digest taken while it arrived.
    std::string digest;
    switch (
        DownloadPlain(entry, downloaded, limits, stop, progress, &received, entry.fmd5.empty() ? nullptr : &digest)) {
      case DownloadEnd::Complete: break;
      case DownloadEnd::LongerThanListed: return {FileOutcome::DownloadFailed, {}};
      case DownloadEnd::Failed: return {stop.stop_requested() ? FileOutcome::Stopped : FileOutcome::DownloadFailed, {}};
    }
    // The list's checksum guards against a damaged transfer (it comes from the same server).
    if (!entry.fmd5.empty() && !platform::equalsIgnoringCase(digest, entry.fmd5)) {
      platform::deleteFile(downloaded);
      return {FileOutcome::WrongChecksum, {}};
    }
    return {FileOutcome::Pending, downloaded};
  }

  // A protected file is kept in memory, deciphered on the worker thread while it arrives, unpacked and
  // checked there, and written once.
  // Its buffer is made beforehand only for a size the updater would take from an unsized file: a
  // list naming a huge size gets no huge buffer before any byte has come.
  const uint64_t listedSize = static_cast<uint64_t>(entry.packedSize);
  common::ProtectedContentReader reader(entry.packedSize > 0 && listedSize <= limits.unsizedFileLimit ? listedSize : 0);
  DownloadEnd end;
  {
    ChunkWorker deciphering([&reader](std::string& chunk) { reader.Add(chunk); });
    end = Download(entry, limits, stop, progress, &received,
                   [&deciphering](std::string_view block) { return deciphering.Add(block); });
    deciphering.Finish();
    deciphering.ThrowIfFailed();
  }
  switch (end) {
    case DownloadEnd::Complete: break;
    case DownloadEnd::LongerThanListed: return {FileOutcome::WrongPackedSize, {}};
    case DownloadEnd::Failed: return {stop.stop_requested() ? FileOutcome::Stopped : FileOutcome::DownloadFailed, {}};
  }
  if (received != static_cast<uint64_t>(entry.packedSize)) return {FileOutcome::WrongPackedSize, {}};
  std::string whyNotDeciphered;
  const std::optional<std::string> content = reader.Finish(whyNotDeciphered);
  if (!content) return {FileOutcome::NotUnpacked, {}};
  if (content->size() != static_cast<uint64_t>(entry.fsize)) return {FileOutcome::WrongUnpackedSize, {}};
  // The digest is taken on another thread while the file is written beside the target; a file whose
  // digest is wrong is removed again before anything else sees it (a run ended meanwhile leaves it
  // to the next run's RemoveLeftovers, as any unpacked file).
  const std::string unpacked = downloaded + kUnpackedSuffix;
  DeleteIfPresent(unpacked);
  std::string digest;
  std::exception_ptr digestFailure;
  bool written = false;
  {
    std::jthread hashing;
    if (!entry.fmd5.empty())
      hashing = std::jthread([&] {
        try {
          digest = UpperHexMd5(*content);
        } catch (...) {
          digestFailure = std::current_exception();
        }
      });
    written = platform::writeWholeFile(unpacked, *content);
  }
  if (digestFailure) {
    DeleteIfPresent(unpacked);
    std::rethrow_exception(digestFailure);
  }
  if (!entry.fmd5.empty() && !platform::equalsIgnoringCase(digest, entry.fmd5)) {
    DeleteIfPresent(unpacked);
    return {FileOutcome::WrongChecksum, {}};
  }
  if (!written) {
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
