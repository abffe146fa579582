/*
 * Builds encrypted quarantine copies named from an MD5 of the file's path followed by the ctime
 * text of a moment, plus ".zf". Quarantine::MakeCopy opens the folder once and keeps that object
 * and the cipher for later copies. It then looks for a name the folder does not hold yet, encrypts
 * the file and writes it only as a new file. Any failure is returned in QuarantineCopy::error
 * rather than raised.
 */
#include "common/quarantine/quarantine_copy.h"

#include <botan/hash.h>
#include <botan/hex.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/protected_db/protected_file.h"
#include "common/protected_db/working_folders.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace common {

namespace {

constexpr const char* kQuarantineFolderName = "file_backup";
constexpr const char* kQuarantineExtension = ".zf";
// How many later seconds a copy waits for when its name is taken.
constexpr int kNameAttempts = 3;

// Sleeps until the wall clock shows a later second than `after`.
void WaitForSecondAfter(std::time_t after) {
  while (std::time(nullptr) <= after) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

std::string QuarantineFolder(const std::string& installDir) { return JoinPath(installDir, kQuarantineFolderName); }

bool EnsureQuarantineFolder(const std::string& installDir) {
  const std::string folder = QuarantineFolder(installDir);
  return platform::directoryExists(folder) || platform::createDirectory(folder);
}

std::string CtimeText(std::time_t moment) {
  // The names are fixed here so the text does not depend on the locale, which keeps names stable
  // for the same path and moment.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&moment, &local);
  char text[64];
  // The C standard's asctime layout, without the locale's names.
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                1900 + local.tm_year);
  return text;
}

std::string UpperHexMd5(std::string_view bytes) {
  const auto md5 = Botan::HashFunction::create_or_throw("MD5");
  md5->update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The true argument asks for upper-case digits, giving 32 characters for the 16-byte digest.
  return Botan::hex_encode(md5->final(), true);
}

std::string QuarantineFileName(const std::string& path, std::time_t moment) {
  return UpperHexMd5(path + CtimeText(moment)) + kQuarantineExtension;
}

QuarantineCopy MakeQuarantineCopy(const std::string& installDir, const std::string& path) {
  return Quarantine(installDir).MakeCopy(path);
}

QuarantineCopy Quarantine::MakeCopy(const std::string& path) {
  // A folder that failed to open leaves folder_ empty, so the next copy tries to open it again.
  if (!folder_) folder_ = platform::NewFilesFolder::open(QuarantineFolder(installDir_));
  // The error is taken now, because the calls that follow may overwrite the last error before it
  // is reported.
  const long folderProblem = folder_ ? platform::ERROR_SUCCESS : platform::lastError();
  QuarantineCopy copy;
  std::time_t moment = std::time(nullptr);
  std::string name;
  // With kNameAttempts at 3, names of at most three different seconds are tried; when the third is
  // also held, the copy gives up with ERROR_ALREADY_EXISTS and nothing is read.
  for (int attempt = 0;; ++attempt) {
    name = QuarantineFileName(path, moment);
    copy.path = JoinPath(QuarantineFolder(installDir_), name);
    // Without a folder no name can be checked, so the first name is kept and the write below
    // fails.
    if (!folder_ || !folder_->holds(name)) break;
    if (attempt + 1 == kNameAttempts) {
      copy.error = platform::ERROR_ALREADY_EXISTS;
      return copy;
    }
    // Waiting for the next wall-clock second changes the ctime text and so the name.
    WaitForSecondAfter(moment);
    moment = std::time(nullptr);
  }
  std::string bytes;
  if (ProtectedContent(path, bytes, std::nullopt, &cipher_) != ProtectOutcome::Protected) {
    copy.error = platform::lastError();
    return copy;
  }
  // A folder that could not be listed holds no copy either.
  copy.made = folder_ && folder_->writeNewFile(name, bytes);
  // When there is no folder, the error from opening it is reported, not whatever the encryption
  // step left.
  if (!copy.made) copy.error = folder_ ? platform::lastError() : folderProblem;
  return copy;
}

bool FlushQuarantineCopies(const std::string& installDir) {
  const std::optional<std::filesystem::path> folder = platform::toHostPath(QuarantineFolder(installDir));
  // A folder with no host path gives false without any flush.
  return folder && platform::flushFileSystem(*folder) == platform::ERROR_SUCCESS;
}

}  // namespace common
