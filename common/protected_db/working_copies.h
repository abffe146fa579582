#pragma once
// Working copies of protected databases: plain databases in the clear, made in the user's temporary
// folder, and what becomes of them when a program ends badly.
//
// Ownership. The program that makes a working copy holds a named mutex named after it
// ("TeskarunWorkingCopy." and the copy's file name) from before anything is written into it until
// after it is deleted. A copy that nobody holds that mutex for belongs to a program that ended
// without cleaning up (killed, crashed): the first working copy a program makes in a temporary
// folder removes every such stale copy there, with its journals. Only files the suite made are
// touched: names of the temporary-file service without prefix ("1A2B.tmp") holding a database of
// the suite's own format, and the journals beside them.
//
// Pending copies. A working copy whose changes could not be written back (disk full, a read-only
// protected file, a folder that refuses the new file) is kept as a pending copy, named after the
// protected file and after the exact content it was read from: beside the protected file as
// "<protected file>.<content digest>.pending" when that folder takes it, else in the temporary
// folder as "~teskarun-<path digest>.<content digest>.pending". The next opening of the protected
// file for changes takes it up instead of the protected file, but only while the protected file
// still holds the content the copy was read from; a pending copy made from content that has been
// replaced since (an update, a restore) is never applied over the newer file and stays where it is.
// Each opening starts from the pending copy there is, so a later pending copy holds every change of
// the earlier one: when a copy could not be removed after it was taken up (its folder refusing),
// both places hold one, and the one written last is taken up. Once written back, every pending copy
// of that content goes.
#include <optional>
#include <string>
#include <string_view>

#include "platform/messages.h"

namespace common {

class WorkingCopy {
 public:
  // A new, empty file in the user's temporary folder, owned by this program. Raises
  // std::runtime_error "GetTempPath Fail" or "GetTempFileName Fail".
  static WorkingCopy Create();

  WorkingCopy(WorkingCopy&& other) noexcept;
  WorkingCopy& operator=(WorkingCopy&& other) noexcept;
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  ~WorkingCopy();  // deletes the file (when still held), then lets go of its ownership

  const std::string& path() const { return path_; }
  // The file is no longer this object's: it is neither deleted nor owned (it was moved away).
  void Disown();

 private:
  WorkingCopy(std::string path, std::optional<platform::NamedMutex> owner)
      : path_(std::move(path)), owner_(std::move(owner)) {}
  void Remove();

  std::string path_;
  std::optional<platform::NamedMutex> owner_;
};

// Removes the stale working copies of the temporary folder (see above). Done by WorkingCopy::Create
// once per folder and program; callable on its own. Without the machine's runtime folder no owner
// can be told, and nothing is removed.
void RemoveStaleWorkingCopies(const std::string& temporaryFolder);

// True when the path is a working copy (or one of its journals, or the hidden temporary it is written
// through) in the user's temporary folder that a program of the suite still holds: its own database
// in the clear, which it has open.
bool IsWorkingCopyInUse(const std::string& path);

// The content digest of a protected file's bytes, as pending copies and journals name it.
std::string ContentDigestOf(std::string_view protectedBytes);
// The content digest of a protected file as pending copies name it; "new" for a file that does not
// exist; nullopt when it exists but cannot be read.
std::optional<std::string> ProtectedContentDigest(const std::string& protectedPath);

// The pending copy to take up for this protected file and content digest, when there is one: of a
// copy beside the file and one in the temporary folder, the one written last.
std::optional<std::string> FindPendingCopy(const std::string& protectedPath, const std::string& contentDigest);
// Removes the pending copies of this protected file and content digest, in both places.
void RemovePendingCopies(const std::string& protectedPath, const std::string& contentDigest);

// Moves the working copy to a pending copy (replacing an older one of the same name) and returns
// where it went; nullopt when neither place takes it.
std::optional<std::string> KeepAsPendingCopy(const std::string& workingCopyPath, const std::string& protectedPath,
                                             const std::string& contentDigest);

}  // namespace common
