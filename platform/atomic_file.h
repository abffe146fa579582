#pragma once
// The one writer that replaces a file's whole content: the new bytes go to a new file beside it,
// are flushed, and the new file is renamed over the old one. A reader sees the old content or the
// new, never a part, and a failure at any step (a full disk, a crash, a refused rename) leaves the
// old file as it was, byte for byte. Every file the suite replaces goes through here or through
// writeWholeFile / copyFile (platform/files.h), which use the same steps: registry hives, the
// message layer's and the shell's records, env.conf, protected files.
//
// Tests make it fail with platform::faults: FileOperation::Write fails the writing of the content
// (as a full disk would), FileOperation::Commit the step between the written file and the rename.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct ReplaceOptions {
  // Waits for the new content to reach the disk before the rename. Off only where a sync per
  // change would be unbearable and a change lost with a power cut is acceptable: the registry
  // hives, written once per value changed (Wine does not sync them either).
  bool flush = true;
  // Permission bits of a file made new (less the umask); a file replaced keeps its own.
  unsigned newFileMode = 0644;
  // The hidden, system and archive attributes of the file replaced go over to the new one.
  bool keepDosAttributes = false;
};

// Replaces (or creates) the host file with bytes. 0 on success, else the Win32 error (also
// lastError()): the old file is then untouched and no temporary file is left. *problem, when given,
// receives the system's words for a failure.
long replaceFileContent(const std::filesystem::path& hostPath, std::string_view bytes,
                        const ReplaceOptions& options = {}, std::string* problem = nullptr);

// While one lives, the replacements this thread makes skip their own flush: a caller writing many
// files in a row brings them to the disk together with one flushFileSystem, which must come before
// anything relies on them (a file they keep a copy of is deleted, say).
class DeferredFlushes {
 public:
  DeferredFlushes();
  ~DeferredFlushes();
  DeferredFlushes(const DeferredFlushes&) = delete;
  DeferredFlushes& operator=(const DeferredFlushes&) = delete;
};
// Writes everything the system holds for the file system of the host path to its disk. 0 or the
// Win32 error.
long flushFileSystem(const std::filesystem::path& hostPath);
// The same with the content handed over in pieces: content calls its sink with each piece in
// order, so a large file is written without being held whole in memory.
using ContentSink = std::function<void(std::string_view piece)>;
using ContentWriter = std::function<void(const ContentSink& write)>;
long replaceFileContent(const std::filesystem::path& hostPath, const ContentWriter& content,
                        const ReplaceOptions& options = {}, std::string* problem = nullptr);

}  // namespace platform
