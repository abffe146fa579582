#pragma once
// Secure deletion: a file is overwritten seven times, each pass with a byte value of its own, over
// its whole length (and over what was appended to it meanwhile), and then deleted; a folder is
// emptied the same way, file by file, and removed. A symbolic link is removed as a link and never
// written through, so a wipe never reaches past the items it was given. The link of one of the
// user's own folders (Desktop, Documents... that Wine links to the user's host folders) is that
// folder: never removed nor emptied as a row or inside a folder, while the files below it are
// destroyed like any other. A file with another name (a hard link) is not overwritten, since its
// content lives on under that name: only this name goes, and the row is not destroyed.
//
// The engine is plain C++: the secure-deletion page runs it on its worker and renders its reports.
//   CurrentItem(path or name)   the item in work (an empty text at the end of the run)
//   RowChanged(index, result)   a row of the list was destroyed, or was not
//   CountersChanged(progress)   the per-file pass and the overall position
//   Finished(summary)           the last call of a run, also after a stop
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include "common/jobs/job.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace secure_delete {

constexpr int kWipePasses = 7;
constexpr size_t kWipeBlockSize = 8192;
// A pass writes one byte value, 0 to 254, in every byte.
constexpr int kPassValueCount = 255;

// How each pass is made to reach the disk before the next one begins.
enum class Durability {
  WriteThrough,   // the file is opened with write-through: every block is on the disk when its write returns
  FlushEachPass,  // blocks go through the cache; the file is flushed to the device after each pass
};
// The one the page uses (the benchmark bench/wipe compares both with shred).
constexpr Durability kDefaultDurability = Durability::FlushEachPass;

// The file operations a wipe uses. MachineFiles() works on the machine; a test wraps it to record
// what is written or to make one operation fail.
class WipeFileSystem {
 public:
  class OpenFile {
   public:
    virtual ~OpenFile() = default;
    virtual std::optional<uint64_t> Size() = 0;
    virtual std::optional<uint64_t> LinkCount() = 0;  // the file's names (hard links)
    virtual bool Seek(uint64_t offset) = 0;
    virtual bool Write(const void* data, size_t size) = 0;
    virtual bool Flush() = 0;  // to the device
    virtual bool Close() = 0;
  };

  virtual ~WipeFileSystem() = default;
  // Opens an existing file for writing, shared for reading and writing; with write-through when
  // asked. nullptr on failure, platform::lastError() saying why (ERROR_FILE_NOT_FOUND: not there).
  // The operations below answer the same way.
  virtual std::unique_ptr<OpenFile> OpenForWipe(const std::string& path, Durability durability) = 0;
  virtual platform::EntryKind Kind(const std::string& path) = 0;
  // The entries matching a pattern ("C:\dir\*.*"), links leaving their drive as reparse points.
  virtual std::vector<platform::FindData> List(const std::string& pattern) = 0;
  virtual bool SetAttributes(const std::string& path, uint32_t attributes) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;
  virtual bool DeleteLink(const std::string& path) = 0;
  virtual bool RemoveFolder(const std::string& path) = 0;
};

// The machine's files (platform/files.h).
std::shared_ptr<WipeFileSystem> MachineFiles();

// One row of the page's list as a run takes it: a key that stays with the row while rows come and
// go, and its path (a file, or a folder with or without a trailing backslash).
struct WipeItem {
  uint64_t key = 0;
  std::string path;
};

// The outcome of one row.
struct WipeRowResult {
  uint64_t key = 0;
  bool destroyed = false;
  // Set when the row named the link of one of the user's own folders, which is never destroyed
  // itself: the row was refused before anything was touched.
  struct ShellFolderRefusal {
    std::string path;        // the row's path
    std::string hostFolder;  // where the link leads, "?" when that cannot be told
  };
  std::optional<ShellFolderRefusal> refusedShellFolder;
};

// What the page's two bars show. filePass: 0 when a file's first pass begins, p after pass p,
// kWipePasses + 1 once the file is deleted. overallEnd grows by one for every file found in a folder.
struct WipeProgress {
  int filePass = 0;
  uint64_t overallPosition = 0;
  uint64_t overallEnd = 0;
};

struct WipeSummary {
  uint64_t rowsDestroyed = 0;
  uint64_t rowsFailed = 0;
  uint64_t filesDestroyed = 0;  // files overwritten and deleted, in rows and in folders
  uint64_t filesFailed = 0;
  bool stopped = false;  // a stop request ended the run before its last row
};

using WipeSink = common::ProgressSink<WipeRowResult, WipeSummary, WipeProgress>;

class CSecureWipe {
 public:
  struct Options {
    Durability durability = kDefaultDurability;
    std::optional<uint64_t> seed;  // the pass values' generator; none: seeded from the system
  };

  explicit CSecureWipe(std::shared_ptr<WipeFileSystem> files = MachineFiles());
  CSecureWipe(std::shared_ptr<WipeFileSystem> files, Options options);

  // The rows in order: a folder is emptied and removed, a file made writable and destroyed, a link
  // removed as a link. Every row gets a RowChanged unless a stop came first.
  WipeSummary Run(const std::vector<WipeItem>& items, std::stop_token stop, WipeSink& sink);

  // One file: seven passes over its whole length, then the delete. True when it is gone. An empty
  // file is deleted unwritten, a missing one counts as gone; a link is removed as a link; a FIFO,
  // socket or device node is removed without being opened. A stop leaves the file, partly
  // overwritten, in place.
  bool WipeFile(const std::string& path, std::stop_token stop, WipeSink& sink);
  // A folder (with or without a trailing separator) and everything in it. True when it is gone.
  bool WipeFolder(const std::string& path, std::stop_token stop, WipeSink& sink);

  // The byte values of one file's seven passes: distinct, each 0 to 254.
  std::array<uint8_t, kWipePasses> NextPassValues();

  const WipeSummary& Summary() const { return summary_; }

 private:
  bool WipeFolderEntries(const std::string& folder, std::stop_token stop, WipeSink& sink);
  bool WipeContent(const std::string& path, std::stop_token stop, WipeSink& sink);
  // The seven passes over [from, to) of an open file; false on a stop or a failed write.
  bool OverwriteRange(WipeFileSystem::OpenFile& file, uint64_t from, uint64_t to, bool reportPasses,
                      std::stop_token stop, WipeSink& sink);
  bool DeleteWiped(const std::string& path);
  void CountFile(bool destroyed);

  std::shared_ptr<WipeFileSystem> files_;
  Options options_;
  std::mt19937_64 random_;
  WipeProgress progress_;
  WipeSummary summary_;
};

// The hand-over list InstallDir\temp\DelFile.Dat: paths another component asks the page to list,
// one per line (CR LF or LF), up to the first empty line.
std::string HandOverListPath(const std::string& installDir);
// The listed paths; none when the file is missing or unreadable.
std::vector<std::string> ReadHandOverList(const std::string& installDir);
// Deletes the list (the page does so when it goes); true when it is gone.
bool RemoveHandOverList(const std::string& installDir);

}  // namespace secure_delete
