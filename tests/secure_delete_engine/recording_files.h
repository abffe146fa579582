#pragma once
// A file layer for wipe tests: the machine's own files underneath, with every open, write, flush,
// delete and link removal recorded. Passes are summarised as they go (a 5 GiB file makes millions
// of block writes): each pass starts at a seek to 0 and is checked for one byte value over a
// contiguous run of blocks. Writes below a given offset may be recorded only, so a sparse file of
// several GiB is wiped in the record while the bytes past that offset are really written. A hook
// sees each file just before its delete, and one operation can be made to fail.
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tunedesk/app/secure_delete/secure_delete.h"

namespace wipetest {

using secure_delete::Durability;
using secure_delete::WipeFileSystem;

struct PassRecord {
  int value = -1;          // the byte every write of the pass carried; -1 until the first write
  bool uniform = true;     // every byte of every block had that value
  bool contiguous = true;  // each block began where the one before ended
  uint64_t end = 0;        // where the last block ended
  uint64_t blocks = 0;
  std::vector<size_t> firstBlockSizes;  // up to kKeptBlockSizes
  size_t lastBlockSize = 0;
  static constexpr size_t kKeptBlockSizes = 8;
};

struct FileRecord {
  std::string path;
  Durability durability = Durability::WriteThrough;
  std::vector<PassRecord> passes;
  int flushes = 0;
  bool closed = false;
};

enum class Failing { None, Open, Size, Write, Flush, Close, Delete, DeleteLink, RemoveFolder };

class RecordingFiles final : public WipeFileSystem {
 public:
  explicit RecordingFiles(std::shared_ptr<WipeFileSystem> machine = secure_delete::MachineFiles())
      : machine_(std::move(machine)) {}

  // Writes that end at or below this offset are recorded and not written.
  void RecordOnlyBelow(uint64_t offset) { recordOnlyBelow_ = offset; }
  // Called with the path just before the file is deleted.
  void BeforeDelete(std::function<void(const std::string&)> hook) { beforeDelete_ = std::move(hook); }
  // The nth call (from 1) of an operation fails; the machine is not touched.
  void Fail(Failing operation, int nth = 1) {
    failing_ = operation;
    failAfter_ = nth;
  }

  // Every file opened for a wipe, in order.
  std::vector<FileRecord> Files() const {
    std::lock_guard lock(mutex_);
    return files_;
  }
  const FileRecord* FileNamed(const std::string& path) const {
    for (const FileRecord& record : files_)
      if (record.path == path) return &record;
    return nullptr;
  }
  // "delete C:\x", "link C:\y", "rmdir C:\z" in order.
  std::vector<std::string> Removals() const {
    std::lock_guard lock(mutex_);
    return removals_;
  }

  std::unique_ptr<OpenFile> OpenForWipe(const std::string& path, Durability durability) override {
    if (Fails(Failing::Open)) return nullptr;
    auto inner = machine_->OpenForWipe(path, durability);
    if (!inner) return nullptr;
    std::lock_guard lock(mutex_);
    files_.push_back(FileRecord{.path = path, .durability = durability});
    return std::make_unique<RecordingFile>(*this, files_.size() - 1, std::move(inner));
  }
  platform::EntryKind Kind(const std::string& path) override { return machine_->Kind(path); }
  std::vector<platform::FindData> List(const std::string& pattern) override { return machine_->List(pattern); }
  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    return machine_->SetAttributes(path, attributes);
  }
  bool DeleteFile(const std::string& path) override {
    if (beforeDelete_) beforeDelete_(path);
    Removed("delete " + path);
    return !Fails(Failing::Delete) && machine_->DeleteFile(path);
  }
  bool DeleteLink(const std::string& path) override {
    Removed("link " + path);
    return !Fails(Failing::DeleteLink) && machine_->DeleteLink(path);
  }
  bool RemoveFolder(const std::string& path) override {
    Removed("rmdir " + path);
    return !Fails(Failing::RemoveFolder) && machine_->RemoveFolder(path);
  }

 private:
  class RecordingFile final : public OpenFile {
   public:
    RecordingFile(RecordingFiles& owner, size_t index, std::unique_ptr<OpenFile> inner)
        : owner_(owner), index_(index), inner_(std::move(inner)) {}
    std::optional<uint64_t> Size() override {
      if (owner_.Fails(Failing::Size)) return std::nullopt;
      return inner_->Size();
    }
    std::optional<uint64_t> LinkCount() override { return inner_->LinkCount(); }
    bool Seek(uint64_t offset) override {
      position_ = offset;
      if (offset == 0) {
        std::lock_guard lock(owner_.mutex_);
        owner_.files_[index_].passes.emplace_back();
      }
      return inner_->Seek(offset);
    }
    bool Write(const void* data, size_t size) override {
      if (owner_.Fails(Failing::Write)) return false;
      const auto* bytes = static_cast<const unsigned char*>(data);
      {
        std::lock_guard lock(owner_.mutex_);
        FileRecord& file = owner_.files_[index_];
        if (file.passes.empty()) file.passes.emplace_back();
        PassRecord& pass = file.passes.back();
        if (pass.value < 0) pass.value = size ? bytes[0] : -1;
        pass.uniform = pass.uniform && size > 0 && bytes[0] == pass.value &&
                       (size == 1 || std::memcmp(bytes, bytes + 1, size - 1) == 0);
        pass.contiguous = pass.contiguous && position_ == pass.end;
        pass.end = position_ + size;
        ++pass.blocks;
        if (pass.firstBlockSizes.size() < PassRecord::kKeptBlockSizes) pass.firstBlockSizes.push_back(size);
        pass.lastBlockSize = size;
      }
      const uint64_t start = position_;
      position_ += size;
      if (owner_.recordOnlyBelow_ && position_ <= *owner_.recordOnlyBelow_) return true;
      return inner_->Seek(start) && inner_->Write(data, size);
    }
    bool Flush() override {
      if (owner_.Fails(Failing::Flush)) return false;
      {
        std::lock_guard lock(owner_.mutex_);
        ++owner_.files_[index_].flushes;
      }
      return inner_->Flush();
    }
    bool Close() override {
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.files_[index_].closed = true;
      }
      const bool closed = inner_->Close();
      return !owner_.Fails(Failing::Close) && closed;
    }

   private:
    RecordingFiles& owner_;
    size_t index_;
    std::unique_ptr<OpenFile> inner_;
    uint64_t position_ = 0;
  };

  // An injected failure answers as the machine's refusals do: access denied.
  bool Fails(Failing operation) {
    std::lock_guard lock(mutex_);
    const bool fails = operation == failing_ && --failAfter_ == 0;
    if (fails) platform::setLastError(platform::ERROR_ACCESS_DENIED);
    return fails;
  }
  void Removed(std::string what) {
    std::lock_guard lock(mutex_);
    removals_.push_back(std::move(what));
  }

  std::shared_ptr<WipeFileSystem> machine_;
  std::optional<uint64_t> recordOnlyBelow_;
  std::function<void(const std::string&)> beforeDelete_;
  Failing failing_ = Failing::None;
  int failAfter_ = 0;
  mutable std::mutex mutex_;
  std::vector<FileRecord> files_;
  std::vector<std::string> removals_;
};

// A sink that keeps what a run reported.
class CollectingSink final : public secure_delete::WipeSink {
 public:
  void CurrentItem(const std::string& item) override { items.push_back(item); }
  void RowChanged(size_t index, const secure_delete::WipeRowResult& row) override { rows.emplace_back(index, row); }
  void CountersChanged(const secure_delete::WipeProgress& progress) override { this->progress.push_back(progress); }
  void Finished(const secure_delete::WipeSummary& summary) override { summaries.push_back(summary); }

  std::vector<std::string> items;
  std::vector<std::pair<size_t, secure_delete::WipeRowResult>> rows;
  std::vector<secure_delete::WipeProgress> progress;
  std::vector<secure_delete::WipeSummary> summaries;
};

}  // namespace wipetest
