#pragma once
// Protected files: a ZIP archive holding one file, filled with zero bytes to whole 8-byte blocks and
// enciphered block by block (see block_cipher.h); no header, no length, no checksum. Every path may
// be a Windows path of the suite or an absolute host path.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace common {

class KeptProtectedFileCipher;

// How far a protected file may inflate: its content is at most kInflationRatio times the protected
// file's length, or kSmallestInflationLimit when that is more. Databases compress a few times and
// quarantined files rarely more than that; a file that claims more is damaged or a decompression
// bomb (a few megabytes that would fill gigabytes of memory). Protect refuses content that an
// unprotect would refuse, so whatever the suite protects it can read back.
constexpr uint64_t kInflationRatio = 64;
constexpr uint64_t kSmallestInflationLimit = 64ull << 20;
constexpr uint64_t InflationLimit(uint64_t protectedLength) {
  return protectedLength > kSmallestInflationLimit / kInflationRatio ? protectedLength * kInflationRatio
                                                                     : kSmallestInflationLimit;
}

// How an unprotect ended, for callers that must tell a missing file from an unreadable one.
enum class UnprotectOutcome {
  Written,                // the destination holds the file
  Missing,                // there is no protected file; nothing written
  NotDeciphered,          // it is not a protected file under this key (wrong pass phrase, damaged,
                          // truncated, unreadable, an entry whose length or CRC-32 does not match
                          // what its archive records, or one larger than InflationLimit allows);
                          // nothing written
  DestinationNotWritten,  // deciphered, but the destination could not be written
};

enum class ProtectOutcome {
  Protected,         // the protected file now holds the source
  SourceUnreadable,  // the source does not exist or cannot be read (held open exclusively...)
  ArchiveNotBuilt,
  NotReplaced,        // the protected file exists and cannot be replaced (read-only, held open
                      // exclusively, a folder)
  NotWritten,         // the new protected file could not be written (no such folder, disk full...)
  TooLarge,           // the source compresses so well that an unprotect would refuse it (InflationLimit)
  PassPhraseRefused,  // no pass phrase was given and the configured one cannot serve
                      // (ConfiguredPassPhraseProblem in protection_key.h)
};                    // Whenever the outcome is not Protected, the protected path is as it was.

// Deciphers the protected file and extracts every file entry of its archive in turn onto the
// destination (each overwrites the previous). passPhrase: another pass phrase than the system's own.
// Without one, a configured pass phrase that cannot serve (protection_key.h) makes the outcome
// NotDeciphered.
UnprotectOutcome UnprotectFile(const std::string& protectedPath, const std::string& destinationPath,
                               const std::optional<std::string>& passPhrase = std::nullopt);
// The same, and when the outcome is NotDeciphered, why in words for a message (otherwise empty).
UnprotectOutcome UnprotectFile(const std::string& protectedPath, const std::string& destinationPath,
                               const std::optional<std::string>& passPhrase, std::string& whyNotDeciphered);
// The file a protected file's bytes hold, deciphered and unpacked in memory, as UnprotectFile would
// write it; nullopt when they cannot be deciphered, with why in words for a message.
std::optional<std::string> UnprotectedContent(std::string protectedBytes, const std::optional<std::string>& passPhrase,
                                              std::string& whyNotDeciphered);
class ProtectedFileCipher;

// A protected file's bytes deciphered as they arrive (a download), so that only unpacking is left once
// the last one is in. Finish gives what UnprotectedContent gives for the same bytes.
class ProtectedContentReader {
 public:
  // expectedLength: the protected file's length when known (0: not known), so that its buffer is
  // made once. passPhrase: as for UnprotectedContent.
  explicit ProtectedContentReader(uint64_t expectedLength = 0,
                                  const std::optional<std::string>& passPhrase = std::nullopt);
  ~ProtectedContentReader();
  ProtectedContentReader(const ProtectedContentReader&) = delete;
  ProtectedContentReader& operator=(const ProtectedContentReader&) = delete;

  // The next bytes of the protected file, in any pieces.
  void Add(std::string_view bytes);
  // The file the bytes added hold, deciphered and unpacked; nullopt when they cannot be deciphered,
  // with why in words for a message. Once, after the last Add: later Adds take nothing and a later
  // Finish gives nullopt.
  std::optional<std::string> Finish(std::string& whyNotDeciphered);

 private:
  friend std::optional<std::string> UnprotectedContent(std::string, const std::optional<std::string>&, std::string&);
  void AddWhole(std::string bytes);
  void DecipherWholeBlocks();

  std::optional<std::string> problem_;  // the configured pass phrase cannot serve: nothing is deciphered
  std::unique_ptr<ProtectedFileCipher> cipher_;
  std::string bytes_;      // deciphered up to deciphered_, then the bytes of a block not yet whole
  size_t deciphered_ = 0;  // a whole number of blocks
};

// True when the protected file exists; a file that cannot be deciphered writes nothing.
bool Unprotect(const std::string& protectedPath, const std::string& destinationPath,
               const std::optional<std::string>& passPhrase = std::nullopt);

// Archives the source (its entry named with sourcePath), enciphers it and writes the protected
// file. The new file is written beside the old one and renamed over it, so a failure at any step
// leaves the old protected file as it was.
// Windows semantics hold: a file held open exclusively can neither be read nor replaced.
ProtectOutcome ProtectFile(const std::string& sourcePath, const std::string& protectedPath,
                           const std::optional<std::string>& passPhrase = std::nullopt);
// What ProtectFile writes, into protectedBytes: Protected, or the outcome that stops it before the
// write (PassPhraseRefused, SourceUnreadable, ArchiveNotBuilt, TooLarge), for a caller that writes
// the protected file its own way. keptCipher: the cipher a run of many files keeps (block_cipher.h);
// the bytes are the same with it or without it.
ProtectOutcome ProtectedContent(const std::string& sourcePath, std::string& protectedBytes,
                                const std::optional<std::string>& passPhrase = std::nullopt,
                                KeptProtectedFileCipher* keptCipher = nullptr);
// The same for content in memory, its archive entry named entryName.
ProtectOutcome ProtectedContentOf(std::string_view content, const std::string& entryName, std::string& protectedBytes,
                                  const std::optional<std::string>& passPhrase = std::nullopt);
// True when the protected file now holds the source.
bool Protect(const std::string& sourcePath, const std::string& protectedPath,
             const std::optional<std::string>& passPhrase = std::nullopt);

// A working copy named after the local time: the Internet cache folder, then "%S%H%d%m%M.gdb".
// Two names made within the same second are equal. Raises std::runtime_error when there is no
// Internet cache folder.
std::string MakeCacheCopyName();

// A working copy with a random name of `length` characters in the Internet cache folder, then
// ".gdb". kind 1: digits and letters; 2: letters; 3: digits 0 to 8; any other: arbitrary bytes.
// Raises std::runtime_error when there is no Internet cache folder.
std::string MakeRandomCacheName(int length, int kind);

}  // namespace common
