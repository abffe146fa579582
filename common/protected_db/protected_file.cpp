#include "common/protected_db/protected_file.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "common/protected_db/block_cipher.h"
#include "common/protected_db/memory_zip.h"
#include "common/protected_db/protection_key.h"
#include "common/protected_db/working_folders.h"
#include "platform/files.h"

namespace common {

namespace {

constexpr const char* kCacheCopyExtension = ".gdb";

uint8_t* Bytes(std::string& buffer) { return reinterpret_cast<uint8_t*>(buffer.data()); }

std::string CacheCopyPath(const std::string& name) {
  const std::optional<std::string> folder = InternetCacheFolder();
  if (!folder) throw std::runtime_error("Internet cache folder not found");
  return JoinPath(*folder, name + kCacheCopyExtension);
}

std::string LocalTimeText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// The millisecond tick count since the machine started, as a 32-bit value that wraps.
uint32_t TickCount() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch()).count());
}

char RandomNameCharacter(int r, int kind) {
  switch (kind) {
    case 1: {  // digits and letters
      int c = r % 122;
      if (c < 48) c += 48;
      if (c >= 58 && c <= 64) c += 7;
      if (c >= 91 && c <= 96) c += 6;
      return static_cast<char>(c);
    }
    case 2: {  // letters
      int c = r % 122;
      if (c < 65) c = c % 56 + 65;
      if (c >= 91 && c <= 96) c += 6;
      return static_cast<char>(c);
    }
    case 3:
      return static_cast<char>('0' + r % 9);
    default:
      return static_cast<char>(r & 0xFF);
  }
}

}  // namespace

UnprotectOutcome UnprotectFile(const std::string& protectedPath, const std::string& destinationPath,
                               const std::optional<std::string>& passPhrase) {
  std::optional<std::string> bytes = platform::readWholeFile(protectedPath);
  if (!bytes) {
    const long error = platform::lastError();
    const bool missing = error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
    return missing ? UnprotectOutcome::Missing : UnprotectOutcome::NotDeciphered;
  }
  // A file cut short of a whole block is read as if zero bytes filled it up.
  bytes->resize(RoundUpToCipherBlocks(bytes->size()), '\0');
  {
    const ProtectionKey key(passPhrase);
    ProtectedFileCipher(key).Decipher(Bytes(*bytes), bytes->size());
  }

  bool extracted = false;
  bool written = true;
  const bool isArchive = ReadArchiveEntries(*bytes, [&](const std::string&, const std::string& content) {
    // Entry names are ignored: every entry goes to the destination and nowhere else.
    extracted = true;
    written = platform::writeWholeFile(destinationPath, content) && written;
  });
  if (!isArchive || !extracted) return UnprotectOutcome::NotDeciphered;
  return written ? UnprotectOutcome::Written : UnprotectOutcome::DestinationNotWritten;
}

bool Unprotect(const std::string& protectedPath, const std::string& destinationPath,
               const std::optional<std::string>& passPhrase) {
  return UnprotectFile(protectedPath, destinationPath, passPhrase) != UnprotectOutcome::Missing;
}

ProtectOutcome ProtectFile(const std::string& sourcePath, const std::string& protectedPath,
                           const std::optional<std::string>& passPhrase) {
  const std::optional<std::string> content = platform::readWholeFile(sourcePath);
  if (!content) return ProtectOutcome::SourceUnreadable;
  std::optional<std::string> bytes = BuildSingleEntryArchive(sourcePath, *content);
  if (!bytes) return ProtectOutcome::ArchiveNotBuilt;
  bytes->resize(RoundUpToCipherBlocks(bytes->size()), '\0');
  {
    const ProtectionKey key(passPhrase);
    ProtectedFileCipher(key).Encipher(Bytes(*bytes), bytes->size());
  }
  // Written beside the old protected file and renamed over it.
  if (platform::writeWholeFile(protectedPath, *bytes)) return ProtectOutcome::Protected;
  const long error = platform::lastError();
  const bool blockedByOldFile = error == platform::ERROR_ACCESS_DENIED || error == platform::ERROR_SHARING_VIOLATION;
  return blockedByOldFile && platform::fileExists(protectedPath) ? ProtectOutcome::NotReplaced
                                                                : ProtectOutcome::NotWritten;
}

bool Protect(const std::string& sourcePath, const std::string& protectedPath,
             const std::optional<std::string>& passPhrase) {
  return ProtectFile(sourcePath, protectedPath, passPhrase) == ProtectOutcome::Protected;
}

std::string MakeCacheCopyName() { return CacheCopyPath(LocalTimeText("%S%H%d%m%M")); }

std::string MakeRandomCacheName(int length, int kind) {
  std::string name;
  for (int i = 1; i <= length; ++i) {
    std::srand(TickCount() * static_cast<uint32_t>(i) * static_cast<uint32_t>(length));
    name += RandomNameCharacter(std::rand(), kind);
  }
  return CacheCopyPath(name);
}

}  // namespace common
