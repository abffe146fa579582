#pragma once
// Quarantine copies: a file taken out of the way is kept as a protected file (the system's own pass
// phrase) in InstallDir\file_backup, named with the upper-case hexadecimal MD5 of its path followed
// by the ctime text of the moment, and ".zf". The virus treatment, the real-time protection and the
// spyware removal all store their copies this way, in the one folder.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/protected_db/block_cipher.h"
#include "platform/new_files_folder.h"

namespace common {

// InstallDir\file_backup (one backslash between, whether or not InstallDir ends with one).
std::string QuarantineFolder(const std::string& installDir);
// Creates the quarantine folder when it is missing; true when it exists afterwards.
bool EnsureQuarantineFolder(const std::string& installDir);

// The C library's ctime text of a moment in local time, English names: "Wed Jun 30 21:49:08 1993\n".
std::string CtimeText(std::time_t moment);
// MD5 of the bytes, 32 upper-case hexadecimal digits.
std::string UpperHexMd5(std::string_view bytes);
// The name of a quarantined copy: UpperHexMd5(path followed by CtimeText(moment)) and ".zf".
std::string QuarantineFileName(const std::string& path, std::time_t moment);

struct QuarantineCopy {
  bool made = false;
  std::string path;  // the copy (also when it could not be made: the name it was to have)
  long error = 0;    // the platform error of a copy not made
};
// Encrypts the file into the quarantine folder. A name already taken there (the same path treated
// twice within one second) is never overwritten: the copy waits for the next second's name.
// Made inside a platform::DeferredFlushes, the copy reaches the disk with FlushQuarantineCopies,
// which must come before the file it keeps is deleted.
QuarantineCopy MakeQuarantineCopy(const std::string& installDir, const std::string& path);

// The quarantine of a run that copies many files: its folder is listed once, with the first copy,
// and each copy's name is then checked against the names kept, instead of a listing of the whole
// folder (every copy ever kept) for each copy; the cipher is built once and wiped when the
// quarantine goes (keep one for a run, no longer). Copies as MakeQuarantineCopy does.
class Quarantine {
 public:
  explicit Quarantine(std::string installDir) : installDir_(std::move(installDir)) {}
  QuarantineCopy MakeCopy(const std::string& path);

 private:
  std::string installDir_;
  std::optional<platform::NewFilesFolder> folder_;  // opened by the first copy that finds it
  KeptProtectedFileCipher cipher_;
};
// Brings the copies made without their own flush to the disk; false when that failed (they may
// then be lost with a power cut, so the files they keep must stay).
bool FlushQuarantineCopies(const std::string& installDir);

}  // namespace common
