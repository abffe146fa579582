#include "tunedesk/virus/scan_workers.h"

#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "tunedesk/virus/file_cache.h"

namespace virus {

namespace {

// Files out at once per worker: enough that no worker waits for the walk, few enough that a stop
// leaves little to pass over and the walk never runs far ahead of what the window shows.
constexpr size_t kSlotsPerWorker = 8;

}  // namespace

namespace {

// Reads the whole file of `length` bytes into the buffer. False when it cannot, or when the file
// is no longer that long (it shrank or grew since its size was taken): the engine then reads the
// file itself, as it does for every larger file.
bool ReadWhole(const platform::File& file, std::uint64_t length, unsigned char* into) {
  const std::optional<size_t> got = file.readAt(0, into, static_cast<size_t>(length));
  if (!got || *got != length) return false;
  unsigned char beyond;
  const std::optional<size_t> more = file.readAt(length, &beyond, 1);
  return more && *more == 0;
}

}  // namespace

FileScan ScanFile(const VirusEngine& engine, const std::string& path, const std::function<void()>& opened,
                  bool readVersion, platform::PathResolver* resolver, ScanBuffer* buffer,
                  const platform::WalkedFolder* folder) {
  FileScan scan;
  // Only a regular file: a FIFO would hold the worker inside the open, where no stop reaches it.
  constexpr platform::FileOpenOptions kRegularFile{.regularFileOnly = true};
  constexpr auto kRead = platform::File::Read;
  constexpr auto kExisting = platform::File::Disposition::OpenExisting;
  const std::string_view folderPath = folder ? std::string_view(folder->windowsPath()) : std::string_view();
  std::optional<platform::File> file;
  if (folder && path.size() > folderPath.size() && path.starts_with(folderPath) && path[folderPath.size()] == '\\')
    file = platform::openWalkedFile(*folder, std::string_view(path).substr(folderPath.size() + 1), kRead, kExisting,
                                    kRegularFile);
  else if (resolver)
    file = platform::File::open(resolver->resolve(path), kRead, kExisting, kRegularFile);
  else
    file = platform::File::open(path, kRead, kExisting, kRegularFile);
  if (!file) {
    scan.state = FileScan::State::Unreadable;
    return scan;
  }
  if (opened) opened();
  if (readVersion) scan.version = StampVersionOf(*file);
  const std::optional<std::uint64_t> length = file->size();
  scan.size = length.value_or(0);
  // The engine would answer clean for a file it does not read whole: such a file is not scanned.
  if (!length || *length > engine.WholeFileLimit()) {
    scan.state = FileScan::State::NotWhole;
    return scan;
  }
  scan.state = FileScan::State::Scanned;
  // An empty file is left to the engine: there is nothing to read, and a map needs a byte.
  if (buffer && *length > 0 && *length <= kMemoryScanLimit) {
    unsigned char* bytes = buffer->Reserve(static_cast<size_t>(*length));
    if (ReadWhole(*file, *length, bytes)) {
      scan.outcome = engine.Scan(bytes, static_cast<size_t>(*length), path);
      return scan;
    }
  }
  scan.outcome = engine.Scan(file->descriptor(), path);
  return scan;
}

unsigned ScanWorkerCount(unsigned cap) {
  if (cap) return cap;
  // Each file's scan also waits on the disk (its read, and the engine's own temporary folder, made
  // and removed for every file: a removal waits for the disk to drop the freed block). With one
  // worker more than processors, a worker that waits leaves no processor idle.
  return std::max(1u, std::thread::hardware_concurrency()) + 1;
}

ScanWorkers::ScanWorkers(const VirusEngine& engine, unsigned workers, std::stop_token stop)
    : engine_(engine), workers_(std::max(1u, workers)), stop_(std::move(stop)) {
  if (workers_ == 1) return;
  threads_.reserve(workers_);
  for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this](std::stop_token ending) { Work(ending); });
}

ScanWorkers::~ScanWorkers() {
  for (std::jthread& thread : threads_) thread.request_stop();
  workReady_.notify_all();
  threads_.clear();  // joins
}

void ScanWorkers::Scan(std::string path, Then then, bool readVersion,
                       std::shared_ptr<const platform::WalkedFolder> folder) {
  if (workers_ == 1) {
    FileScan result;
    if (!stop_.stop_requested())
      result = ScanFile(engine_, path, {}, readVersion, &callerResolver_, &callerBuffer_, folder.get());
    then(result);
    return;
  }
  TakeUp(workers_ * kSlotsPerWorker, true);
  auto slot = std::make_unique<Slot>();
  slot->path = std::move(path);
  slot->folder = std::move(folder);
  slot->readVersion = readVersion;
  slot->then = std::move(then);
  {
    std::lock_guard lock(mutex_);
    slots_.push_back(std::move(slot));
  }
  workReady_.notify_one();
}

void ScanWorkers::After(std::function<void()> then) {
  bool nothingOut = workers_ == 1;
  if (!nothingOut) {
    std::lock_guard lock(mutex_);
    nothingOut = slots_.empty();
  }
  if (nothingOut) {
    // Only this thread hands slots over: with none out, its turn is now.
    then();
    return;
  }
  auto slot = std::make_unique<Slot>();
  slot->scans = false;
  slot->done = true;
  slot->then = [then = std::move(then)](const FileScan&) { then(); };
  std::lock_guard lock(mutex_);
  slots_.push_back(std::move(slot));
}

void ScanWorkers::TakeUpFinished() { TakeUp(0, false); }

void ScanWorkers::Finish() { TakeUp(1, true); }

void ScanWorkers::TakeUp(size_t keep, bool wait) {
  for (;;) {
    std::unique_ptr<Slot> front;
    {
      std::unique_lock lock(mutex_);
      if (slots_.empty()) return;
      if (!slots_.front()->done) {
        if (!wait || slots_.size() < keep) return;
        slotDone_.wait(lock, [this] { return slots_.front()->done; });
      }
      front = std::move(slots_.front());
      slots_.pop_front();
      if (claimed_) --claimed_;
    }
    // Outside the lock: the workers go on while the walk's thread records this one. A failure
    // ends the run here as it would have with one worker.
    if (front->failure) std::rethrow_exception(front->failure);
    front->then(front->result);
  }
}

void ScanWorkers::Work(std::stop_token ending) {
  platform::PathResolver resolver;  // this thread's, for the run
  ScanBuffer buffer;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Slots without a file are passed over; they were done when handed over.
    while (claimed_ < slots_.size() && !slots_[claimed_]->scans) ++claimed_;
    if (!workReady_.wait(lock, ending, [this] {
          while (claimed_ < slots_.size() && !slots_[claimed_]->scans) ++claimed_;
          return claimed_ < slots_.size();
        }))
      return;  // the workers are ending
    Slot& slot = *slots_[claimed_++];
    slot.claimed = true;
    lock.unlock();
    // A stop is noticed before each file: after it, what is left is passed over at once.
    FileScan result;
    std::exception_ptr failure;
    try {
      if (!stop_.stop_requested())
        result = ScanFile(engine_, slot.path, {}, slot.readVersion, &resolver, &buffer, slot.folder.get());
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    slot.result = std::move(result);
    slot.failure = failure;
    slot.done = true;
    slotDone_.notify_all();
  }
}

}  // namespace virus
