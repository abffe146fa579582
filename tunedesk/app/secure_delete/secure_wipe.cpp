#include <algorithm>
#include <filesystem>
#include <numeric>
#include <vector>

#include "platform/drives.h"
#include "platform/windows_path.h"
#include "tunedesk/app/secure_delete/secure_delete.h"

namespace secure_delete {
namespace {

// A name that cannot stand as one component of a Windows path: joined to its folder it would name
// something else ("x\..\..\y" is a legal name on the host and climbs out of the folder there).
// The answer of an operation on a path that is not there (any more): the entry, or its folder, is gone.
bool NotThere() {
  const long error = platform::lastError();
  return error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
}

bool NameLeavesItsFolder(const std::string& name) { return name.find_first_of("\\/") != std::string::npos; }

// The root of a drive that is not one of the machine's own ("Z:\" is the host's whole file system):
// wiping it would destroy everything outside the machine, so such a row is refused whole. Folders
// and files below it stay the user's to destroy.
bool IsRootOfForeignDrive(const std::string& path) {
  const std::string trimmed = platform::withoutTrailingSeparator(path);
  const bool isRoot = (trimmed.size() == 2 || trimmed.size() == 3) && trimmed[1] == ':';
  return isRoot && platform::getDriveType(trimmed.substr(0, 2)) != platform::DRIVE_FIXED;
}

// A row that names the link of one of the user's own folders, with where it leads.
WipeRowResult::ShellFolderRefusal RefusedShellFolder(const std::string& path) {
  const std::optional<std::filesystem::path> target = platform::shellFolderTarget(path);
  return {path, target ? target->string() : "?"};
}

// A file whose size is still changing after this many rounds of overwriting what was appended is
// being written without end: it is left, not reported destroyed.
constexpr int kMostAppendRounds = 16;

uint64_t SystemSeed() {
  std::random_device device;
  return (uint64_t(device()) << 32) ^ device();
}

}  // namespace

CSecureWipe::CSecureWipe(std::shared_ptr<WipeFileSystem> files) : CSecureWipe(std::move(files), Options{}) {}

CSecureWipe::CSecureWipe(std::shared_ptr<WipeFileSystem> files, Options options)
    : files_(std::move(files)), options_(options), random_(options.seed ? *options.seed : SystemSeed()) {}

std::array<uint8_t, kWipePasses> CSecureWipe::NextPassValues() {
  // The first seven of a shuffle of every value: no two passes of one file write the same byte.
  std::array<uint8_t, kPassValueCount> values;
  std::iota(values.begin(), values.end(), uint8_t{0});
  std::array<uint8_t, kWipePasses> chosen;
  for (int pass = 0; pass < kWipePasses; ++pass) {
    std::uniform_int_distribution<int> pick(pass, kPassValueCount - 1);
    std::swap(values[size_t(pass)], values[size_t(pick(random_))]);
    chosen[size_t(pass)] = values[size_t(pass)];
  }
  return chosen;
}

WipeSummary CSecureWipe::Run(const std::vector<WipeItem>& items, std::stop_token stop, WipeSink& sink) {
  summary_ = {};
  progress_ = {.filePass = 0, .overallPosition = 0, .overallEnd = items.size()};
  sink.CountersChanged(progress_);
  for (size_t index = 0; index < items.size(); ++index) {
    if (stop.stop_requested()) break;
    const WipeItem& item = items[index];
    sink.CurrentItem(item.path);
    bool destroyed = false;
    std::optional<WipeRowResult::ShellFolderRefusal> refusal;
    const platform::EntryKind kind = files_->Kind(item.path);
    if (IsRootOfForeignDrive(item.path)) {
      destroyed = false;
      ++progress_.overallPosition;
      sink.CountersChanged(progress_);
    } else if (kind == platform::EntryKind::ShellFolder) {
      refusal = RefusedShellFolder(item.path);
      ++progress_.overallPosition;
      sink.CountersChanged(progress_);
    } else if (kind == platform::EntryKind::Link) {
      destroyed = files_->DeleteLink(item.path);
    } else if (kind == platform::EntryKind::Folder) {
      destroyed = WipeFolder(item.path, stop, sink);
    } else if (kind == platform::EntryKind::Missing && !platform::directoryExists(platform::parentFolder(item.path))) {
      destroyed = false;  // the path names nothing: not even its folder is there
      ++progress_.overallPosition;
      sink.CountersChanged(progress_);
    } else {
      files_->SetAttributes(item.path, platform::FILE_ATTRIBUTE_NORMAL);
      destroyed = WipeFile(item.path, stop, sink);
      ++progress_.overallPosition;
      sink.CountersChanged(progress_);
    }
    ++(destroyed ? summary_.rowsDestroyed : summary_.rowsFailed);
    sink.RowChanged(index, WipeRowResult{item.key, destroyed, std::move(refusal)});
  }
  summary_.stopped = stop.stop_requested();
  progress_.overallPosition = progress_.overallEnd;
  sink.CountersChanged(progress_);
  sink.CurrentItem("");
  sink.Finished(summary_);
  return summary_;
}

bool CSecureWipe::WipeFile(const std::string& path, std::stop_token stop, WipeSink& sink) {
  bool destroyed = false;
  switch (files_->Kind(path)) {
    case platform::EntryKind::Link: destroyed = files_->DeleteLink(path); break;
    case platform::EntryKind::Special: destroyed = files_->DeleteFile(path); break;  // no content to overwrite
    case platform::EntryKind::Folder:
    case platform::EntryKind::ShellFolder: destroyed = false; break;
    case platform::EntryKind::File:
    case platform::EntryKind::Missing: destroyed = WipeContent(path, stop, sink); break;
  }
  CountFile(destroyed);
  return destroyed;
}

bool CSecureWipe::WipeContent(const std::string& path, std::stop_token stop, WipeSink& sink) {
  std::unique_ptr<WipeFileSystem::OpenFile> file = files_->OpenForWipe(path, options_.durability);
  // A file that is not there (any more: another wipe took it meanwhile) has nothing left to destroy.
  if (!file) return NotThere();
  const std::optional<uint64_t> names = file->LinkCount();
  std::optional<uint64_t> size = file->Size();
  if (!names || !size) {
    file->Close();
    return false;
  }
  if (*names > 1) {
    // Its content lives on under another name, perhaps outside what the user chose: this name goes,
    // the bytes stay, and the row says so.
    file->Close();
    DeleteWiped(path);
    return false;
  }
  if (*size == 0) {
    file->Close();
    return DeleteWiped(path);
  }

  progress_.filePass = 0;
  sink.CountersChanged(progress_);
  if (!OverwriteRange(*file, 0, *size, true, stop, sink)) {
    file->Close();
    return false;
  }
  // Bytes appended while the passes ran are overwritten too, until the size holds still.
  for (int round = 0;; ++round) {
    const std::optional<uint64_t> now = file->Size();
    if (!now || round == kMostAppendRounds) {
      file->Close();
      return false;
    }
    if (*now <= *size) break;
    if (!OverwriteRange(*file, *size, *now, false, stop, sink)) {
      file->Close();
      return false;
    }
    size = now;
  }
  if (!file->Close() || !DeleteWiped(path)) return false;
  progress_.filePass = kWipePasses + 1;
  sink.CountersChanged(progress_);
  return true;
}

bool CSecureWipe::OverwriteRange(WipeFileSystem::OpenFile& file, uint64_t from, uint64_t to, bool reportPasses,
                                 std::stop_token stop, WipeSink& sink) {
  const std::array<uint8_t, kWipePasses> values = NextPassValues();
  std::vector<uint8_t> block(kWipeBlockSize);
  for (int pass = 0; pass < kWipePasses; ++pass) {
    std::fill(block.begin(), block.end(), values[size_t(pass)]);
    if (!file.Seek(from)) return false;
    // The whole length, 64 bits of it: the last block is the remainder.
    for (uint64_t offset = from; offset < to; offset += kWipeBlockSize) {
      if (stop.stop_requested()) return false;
      const size_t length = size_t(std::min<uint64_t>(kWipeBlockSize, to - offset));
      if (!file.Write(block.data(), length)) return false;
    }
    if (options_.durability == Durability::FlushEachPass && !file.Flush()) return false;
    if (reportPasses) {
      progress_.filePass = pass + 1;
      sink.CountersChanged(progress_);
    }
  }
  return true;
}

bool CSecureWipe::WipeFolder(const std::string& path, std::stop_token stop, WipeSink& sink) {
  // One trailing separator dropped ("C:\dir\" is the folder C:\dir); a drive root keeps its own.
  std::string folder = path;
  if (!folder.empty() && platform::isPathSeparator(folder.back()) && !(folder.size() == 3 && folder[1] == ':'))
    folder.pop_back();
  return WipeFolderEntries(folder, stop, sink);
}

bool CSecureWipe::WipeFolderEntries(const std::string& folder, std::stop_token stop, WipeSink& sink) {
  bool everythingGone = true;
  for (const platform::FindData& entry : files_->List(platform::joinPath(folder, "*.*"))) {
    if (stop.stop_requested()) return false;
    if (NameLeavesItsFolder(entry.name)) {
      everythingGone = false;  // cannot be named from here: it stays, and so does the folder
      continue;
    }
    const std::string child = platform::joinPath(folder, entry.name);
    // A link leaving its drive lists as a reparse point; a link inside it lists as what it leads
    // to, so the entry itself is asked. Neither is ever entered or written through.
    const platform::EntryKind kind =
        (entry.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) ? platform::EntryKind::Link : files_->Kind(child);
    if (kind == platform::EntryKind::ShellFolder) {
      everythingGone = false;  // one of the user's own folders: the link and what it leads to stay
    } else if (kind == platform::EntryKind::Link) {
      everythingGone = files_->DeleteLink(child) && everythingGone;
    } else if (kind == platform::EntryKind::Folder) {
      everythingGone = WipeFolderEntries(child, stop, sink) && everythingGone;
    } else {
      ++progress_.overallEnd;
      ++progress_.overallPosition;
      sink.CountersChanged(progress_);
      sink.CurrentItem(entry.name);
      files_->SetAttributes(child, platform::FILE_ATTRIBUTE_NORMAL);
      everythingGone = WipeFile(child, stop, sink) && everythingGone;
    }
  }
  if (stop.stop_requested()) return false;
  files_->SetAttributes(folder, platform::FILE_ATTRIBUTE_NORMAL);
  const bool removed = files_->RemoveFolder(folder) || NotThere();
  return removed && everythingGone;
}

bool CSecureWipe::DeleteWiped(const std::string& path) {
  // Gone already: another wipe of the same file (or of its folder) deleted it after the passes here
  // were written.
  return files_->DeleteFile(path) || NotThere();
}

void CSecureWipe::CountFile(bool destroyed) { ++(destroyed ? summary_.filesDestroyed : summary_.filesFailed); }

}  // namespace secure_delete
