#pragma once
// A wipe layer over the machine's files whose first open for wiping waits until the test lets it
// go, so a test can act while a wipe is under way.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "tunedesk/app/secure_delete/secure_delete.h"

namespace secure_delete_tests {

class GatedFiles final : public secure_delete::WipeFileSystem {
 public:
  GatedFiles() : machine_(secure_delete::MachineFiles()) {}
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  std::unique_ptr<OpenFile> OpenForWipe(const std::string& path, secure_delete::Durability durability) override {
    {
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.wait(lock, [&] { return open_; });
    }
    return machine_->OpenForWipe(path, durability);
  }
  platform::EntryKind Kind(const std::string& path) override { return machine_->Kind(path); }
  std::vector<platform::FindData> List(const std::string& pattern) override { return machine_->List(pattern); }
  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    return machine_->SetAttributes(path, attributes);
  }
  bool DeleteFile(const std::string& path) override { return machine_->DeleteFile(path); }
  bool DeleteLink(const std::string& path) override { return machine_->DeleteLink(path); }
  bool RemoveFolder(const std::string& path) override { return machine_->RemoveFolder(path); }

 private:
  std::shared_ptr<WipeFileSystem> machine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false, reached_ = false;
};

}  // namespace secure_delete_tests
