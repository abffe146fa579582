#include "common/protected_db/protected_file.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/protected_db/block_cipher.h"
#include "common/protected_db/memory_zip.h"
#include "common/protected_db/protection_key.h"
#include "common/protected_db/working_folders.h"
#include "platform/paths.h"

namespace common {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCacheCopyExtension = ".gdb";

// The whole file, or nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

bool WriteWholeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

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
  const std::optional<fs::path> source = platform::toHostPath(protectedPath);
  std::error_code error;
  if (!source || !fs::is_regular_file(*source, error)) return UnprotectOutcome::Missing;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(*source);
  if (!bytes) return UnprotectOutcome::NotDeciphered;
  // A file cut short of a whole block is read as if zero bytes filled it up.
  bytes->resize(RoundUpToCipherBlocks(bytes->size()), 0);
  {
    const ProtectionKey key(passPhrase);
    ProtectedFileCipher(key).Decipher(bytes->data(), bytes->size());
  }

  const std::optional<fs::path> destination = platform::toHostPath(destinationPath);
  bool extracted = false;
  bool written = true;
  const bool isArchive = ReadArchiveEntries(bytes->data(), bytes->size(),
                                            [&](const std::string&, std::vector<uint8_t>& content) {
    // Entry names are ignored: every entry goes to the destination and nowhere else.
    extracted = true;
    written = written && destination && WriteWholeFile(*destination, content);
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
  const std::optional<fs::path> source = platform::toHostPath(sourcePath);
  std::error_code error;
  if (!source || !fs::is_regular_file(*source, error)) return ProtectOutcome::SourceUnreadable;
  const std::optional<std::vector<uint8_t>> content = ReadWholeFile(*source);
  if (!content) return ProtectOutcome::SourceUnreadable;
  std::optional<std::vector<uint8_t>> bytes = BuildSingleEntryArchive(sourcePath, content->data(), content->size());
  if (!bytes) return ProtectOutcome::ArchiveNotBuilt;
  bytes->resize(RoundUpToCipherBlocks(bytes->size()), 0);
  {
    const ProtectionKey key(passPhrase);
    ProtectedFileCipher(key).Encipher(bytes->data(), bytes->size());
  }

  // The old protected file stays whole until its replacement is complete beside it.
  const std::optional<fs::path> target = platform::toHostPath(protectedPath);
  if (!target) return ProtectOutcome::NotWritten;
  const fs::path folder = target->parent_path();
  const std::optional<std::string> newName = MakeUniqueFileIn(folder, target->filename().string() + ".");
  if (!newName) return ProtectOutcome::NotWritten;
  const fs::path newFile = folder / *newName;
  if (!WriteWholeFile(newFile, *bytes)) {
    fs::remove(newFile, error);
    return ProtectOutcome::NotWritten;
  }
  const fs::file_status oldStatus = fs::status(*target, error);
  if (fs::exists(oldStatus)) fs::permissions(newFile, oldStatus.permissions(), error);
  fs::rename(newFile, *target, error);
  if (error) {
    fs::remove(newFile, error);
    return ProtectOutcome::NotReplaced;
  }
  return ProtectOutcome::Protected;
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
