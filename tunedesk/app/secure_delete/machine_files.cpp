// The wipe's file operations on the machine, through platform/.
#include "tunedesk/app/secure_delete/secure_delete.h"

#include "platform/links.h"

namespace secure_delete {
namespace {

// Hands each call straight to the opened platform::File and returns its result unchanged.
class MachineOpenFile final : public WipeFileSystem::OpenFile {
 public:
  explicit MachineOpenFile(platform::File file) : file_(std::move(file)) {}
  std::optional<uint64_t> Size() override { return file_.size(); }
  std::optional<uint64_t> LinkCount() override { return file_.linkCount(); }
  bool Seek(uint64_t offset) override { return file_.seek(offset); }
  bool Write(const void* data, size_t size) override { return file_.write(data, size); }
  bool Flush() override { return file_.flush(); }
  bool Close() override { return file_.close(); }

 private:
  platform::File file_;
};

class MachineFileSystem final : public WipeFileSystem {
 public:
  // Opens for writing existing files only, so a missing path gives nullptr instead of a new empty
  // file. With WriteThrough durability, the file is opened with the write-through option.
  std::unique_ptr<OpenFile> OpenForWipe(const std::string& path, Durability durability) override {
    platform::FileOpenOptions options;
    options.writeThrough = durability == Durability::WriteThrough;
    auto file = platform::File::open(path, platform::File::Write, platform::File::Disposition::OpenExisting, options);
    if (!file) return nullptr;
    return std::make_unique<MachineOpenFile>(std::move(*file));
  }
  // Kind, List, SetAttributes and both deletions only forward to the matching platform call, with
  // no checks of their own.
  platform::EntryKind Kind(const std::string& path) override { return platform::entryKind(path); }
  std::vector<platform::FindData> List(const std::string& pattern) override { return platform::findFiles(pattern); }
  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    return platform::setFileAttributes(path, attributes);
  }
  bool DeleteFile(const std::string& path) override { return platform::deleteFile(path); }
  bool DeleteLink(const std::string& path) override { return platform::deleteLink(path); }
  // Removing a folder goes to platform::removeDirectory, and its result is returned as it is.
  bool RemoveFolder(const std::string& path) override { return platform::removeDirectory(path); }
};

}  // namespace

// A new instance is made on every call. It is shared, so several holders can keep the same one.
std::shared_ptr<WipeFileSystem> MachineFiles() { return std::make_shared<MachineFileSystem>(); }

}  // namespace secure_delete
