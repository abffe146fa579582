/*
 * Turns a file into a protected file and back: protecting builds a one-entry archive of the
 * content, pads it with zero bytes to whole cipher blocks and enciphers it, and unprotecting
 * reverses those steps. UnprotectFile, UnprotectedContent and ProtectedContentReader all decipher
 * through the same reader, so they refuse a file for the same reasons. EncipheredArchive checks
 * content length against InflationLimit of the padded archive, the same limit Finish applies to
 * the file it reads back. The cache-name helpers only build paths in the Internet cache folder and
 * create no file.
 */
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

// Raises instead of returning a bare name, so a working copy is never placed in the current
// folder.
std::string CacheCopyPath(const std::string& name) {
  const std::optional<std::string> folder = InternetCacheFolder();
  if (!folder) throw std::runtime_error("Internet cache folder not found");
  return JoinPath(*folder, name + kCacheCopyExtension);
}

// strftime returns 0 when the text does not fit in the 32 bytes, and the result is then empty.
std::string LocalTimeText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// The millisecond tick count since the machine started, as a 32-bit value that wraps.
uint32_t TickCount() {
  // The cast keeps only the low 32 bits of the count, so the value wraps.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// r comes from std::rand and is not negative, so each case maps it onto its own set of characters.
// Case 3 gives '0' plus r % 9, only the digits 0 to 8.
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
    case 3: return static_cast<char>('0' + r % 9);
    default: return static_cast<char>(r & 0xFF);
  }
}

// The archive of content of contentSize bytes, filled up to whole blocks and enciphered (with the
// kept cipher when there is one).
ProtectOutcome EncipheredArchive(std::string archive, uint64_t contentSize, std::string& protectedBytes,
                                 const std::optional<std::string>& passPhrase,
                                 KeptProtectedFileCipher* keptCipher = nullptr) {
  // The limit is taken from the padded length because that is the protected file's length, which
  // Finish uses. For example, a padded archive of 2 MiB allows 128 MiB of content, while any
  // archive up to 1 MiB allows 64 MiB.
  if (contentSize > InflationLimit(RoundUpToCipherBlocks(archive.size()))) return ProtectOutcome::TooLarge;
  archive.resize(RoundUpToCipherBlocks(archive.size()), '\0');
  {
    const ProtectionKey key(passPhrase);
    if (keptCipher)
      keptCipher->For(key).Encipher(Bytes(archive), archive.size());
    else
      ProtectedFileCipher(key).Encipher(Bytes(archive), archive.size());
  }
  protectedBytes = std::move(archive);
  return ProtectOutcome::Protected;
}

}  // namespace

UnprotectOutcome UnprotectFile(const std::string& protectedPath, const std::string& destinationPath,
                               const std::optional<std::string>& passPhrase) {
  std::string whyNotDeciphered;
  return UnprotectFile(protectedPath, destinationPath, passPhrase, whyNotDeciphered);
}

ProtectedContentReader::ProtectedContentReader(uint64_t expectedLength, const std::optional<std::string>& passPhrase) {
  // A problem is recorded only when no pass phrase is given and the configured one cannot serve.
  // No cipher is then made, so Add takes nothing and Finish reports the problem.
  if (!passPhrase) problem_ = ConfiguredPassPhraseProblem();
  if (problem_) return;
  const ProtectionKey key(passPhrase);
  cipher_ = std::make_unique<ProtectedFileCipher>(key);
  // The reservation is rounded up to whole blocks because Finish pads the buffer that far.
  bytes_.reserve(RoundUpToCipherBlocks(static_cast<size_t>(expectedLength)));
}

ProtectedContentReader::~ProtectedContentReader() = default;

void ProtectedContentReader::Add(std::string_view bytes) {
  // Finish resets cipher_, so a null cipher here means the reader has already finished.
  if (problem_ || !cipher_) return;  // nothing is taken after Finish
  bytes_.append(bytes);
  DecipherWholeBlocks();
}

void ProtectedContentReader::AddWhole(std::string bytes) {
  if (problem_ || !cipher_) return;
  // The string is moved in only when nothing has arrived yet; otherwise it is appended after the
  // bytes already held.
  if (bytes_.empty()) {
    bytes_ = std::move(bytes);  // no copy for a file read whole
    DecipherWholeBlocks();
  } else {
    Add(bytes);
  }
}

void ProtectedContentReader::DecipherWholeBlocks() {
  // Only whole blocks are deciphered; a trailing part waits for more bytes. For example, after 13
  // bytes, 8 are deciphered; after 5 more, the total is 18 and bytes 8 to 16 are deciphered.
  const size_t whole = bytes_.size() / kCipherBlockSize * kCipherBlockSize;
  if (whole == deciphered_) return;
  cipher_->Decipher(Bytes(bytes_) + deciphered_, whole - deciphered_);
  deciphered_ = whole;
}

std::optional<std::string> ProtectedContentReader::Finish(std::string& whyNotDeciphered) {
  whyNotDeciphered.clear();
  if (problem_) {
    whyNotDeciphered = *problem_;
    return std::nullopt;
  }
  if (!cipher_) {
    whyNotDeciphered = "its bytes were read already";
    return std::nullopt;
  }
  // The limit is taken before padding: for a file protect wrote, the length is already whole
  // blocks, so this equals the limit protect checked.
  const uint64_t limit = InflationLimit(bytes_.size());
  // A file cut short of a whole block is read as if zero bytes filled it up.
  bytes_.resize(RoundUpToCipherBlocks(bytes_.size()), '\0');
  DecipherWholeBlocks();
  cipher_.reset();  // its key schedule is wiped now, not when the reader goes

  // Every entry would overwrite the destination in turn: the last one is what it keeps.
  std::optional<std::string> last;
  const ArchiveRead read = ReadArchiveEntries(bytes_, limit, [&](const std::string&, std::string content) {
    last = std::move(content);  // entry names are ignored: the destination is the only place written
  });
  // Swapping with an empty string frees the buffer's memory, which clear() alone would keep.
  std::string().swap(bytes_);
  switch (read) {
    case ArchiveRead::Read:
      if (last) return last;
      // An archive that reads cleanly but has no file entry gets the same message as one that is
      // not an archive.
      [[fallthrough]];
    case ArchiveRead::NotAnArchive: whyNotDeciphered = "wrong pass phrase, or a damaged or unprotected file"; break;
    case ArchiveRead::Damaged:
      whyNotDeciphered = "its content does not match its recorded length and checksum (a damaged file)";
      break;
    case ArchiveRead::TooLarge:
      whyNotDeciphered = "its content would be larger than " + std::to_string(limit) +
                         " bytes, more than a file of its size can hold (a damaged file)";
      break;
  }
  return std::nullopt;
}

std::optional<std::string> UnprotectedContent(std::string protectedBytes, const std::optional<std::string>& passPhrase,
                                              std::string& whyNotDeciphered) {
  // An expected length of 0 skips the reservation, since AddWhole moves the whole buffer in.
  ProtectedContentReader reader(0, passPhrase);
  reader.AddWhole(std::move(protectedBytes));
  return reader.Finish(whyNotDeciphered);
}

UnprotectOutcome UnprotectFile(const std::string& protectedPath, const std::string& destinationPath,
                               const std::optional<std::string>& passPhrase, std::string& whyNotDeciphered) {
  whyNotDeciphered.clear();
  std::optional<std::string> bytes = platform::readWholeFile(protectedPath);
  // Only "file not found" and "path not found" count as missing. Any other read error is
  // NotDeciphered, with its error code in the message.
  if (!bytes) {
    const long error = platform::lastError();
    const bool missing = error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
    if (missing) return UnprotectOutcome::Missing;
    whyNotDeciphered = "it cannot be read (error " + std::to_string(error) + ")";
    return UnprotectOutcome::NotDeciphered;
  }
  const std::optional<std::string> content = UnprotectedContent(std::move(*bytes), passPhrase, whyNotDeciphered);
  if (!content) return UnprotectOutcome::NotDeciphered;
  return platform::writeWholeFile(destinationPath, *content) ? UnprotectOutcome::Written
                                                             : UnprotectOutcome::DestinationNotWritten;
}

bool Unprotect(const std::string& protectedPath, const std::string& destinationPath,
               const std::optional<std::string>& passPhrase) {
  // Every outcome except Missing gives true, including a file that could not be deciphered or
  // written.
  return UnprotectFile(protectedPath, destinationPath, passPhrase) != UnprotectOutcome::Missing;
}

ProtectOutcome ProtectedContent(const std::string& sourcePath, std::string& protectedBytes,
                                const std::optional<std::string>& passPhrase, KeptProtectedFileCipher* keptCipher) {
  // With an explicit pass phrase the configured one is never consulted.
  if (!passPhrase && ConfiguredPassPhraseProblem()) return ProtectOutcome::PassPhraseRefused;
  std::optional<platform::File> source = platform::File::open(
      sourcePath, platform::File::Read, platform::File::Disposition::OpenExisting, {.regularFileOnly = true});
  if (!source) return ProtectOutcome::SourceUnreadable;
  // Read and deflated in pieces: a large database or quarantined file is never held whole, only its
  // deflated form.
  bool unreadable = false;
  // A size that cannot be read gives 0, which only affects the builder's buffer estimate.
  const uint64_t expectedSize = source->size().value_or(0);
  uint64_t contentSize = 0;
  std::optional<std::string> bytes = BuildSingleEntryArchive(
      sourcePath,
      [&](char* buffer, size_t size) {
        const std::optional<size_t> count = source->read(buffer, size);
        // The flag stays set once any read fails, even if later reads succeed.
        unreadable = unreadable || !count;
        return count;
      },
      expectedSize, &contentSize);
  // This is checked before the archive result, so a failed read is reported as SourceUnreadable
  // even when an archive was still built.
  if (unreadable) return ProtectOutcome::SourceUnreadable;
  if (!bytes) return ProtectOutcome::ArchiveNotBuilt;
  return EncipheredArchive(std::move(*bytes), contentSize, protectedBytes, passPhrase, keptCipher);
}

ProtectOutcome ProtectedContentOf(std::string_view content, const std::string& entryName, std::string& protectedBytes,
                                  const std::optional<std::string>& passPhrase) {
  if (!passPhrase && ConfiguredPassPhraseProblem()) return ProtectOutcome::PassPhraseRefused;
  std::optional<std::string> bytes = BuildSingleEntryArchive(entryName, content);
  if (!bytes) return ProtectOutcome::ArchiveNotBuilt;
  return EncipheredArchive(std::move(*bytes), content.size(), protectedBytes, passPhrase);
}

ProtectOutcome ProtectFile(const std::string& sourcePath, const std::string& protectedPath,
                           const std::optional<std::string>& passPhrase) {
  std::string bytes;
  if (const ProtectOutcome built = ProtectedContent(sourcePath, bytes, passPhrase); built != ProtectOutcome::Protected)
    return built;
  // Written beside the old protected file and renamed over it.
  if (platform::writeWholeFile(protectedPath, bytes)) return ProtectOutcome::Protected;
  const long error = platform::lastError();
  // NotReplaced is given only for access-denied or sharing errors while the old file still exists;
  // every other failure is NotWritten.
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
    // The seed changes with each character index, so characters made within one tick still differ.
    // For example, with length 8 and i 3 the seed is the tick times 24.
    std::srand(TickCount() * static_cast<uint32_t>(i) * static_cast<uint32_t>(length));
    name += RandomNameCharacter(std::rand(), kind);
  }
  return CacheCopyPath(name);
}

}  // namespace common
