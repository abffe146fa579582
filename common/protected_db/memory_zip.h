#pragma once
// ZIP archives built and read entirely in memory (the plain part of a protected file).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// An archive holding one deflated entry named entryName with the given content; nullopt when
// the archive cannot be built.
std::optional<std::string> BuildSingleEntryArchive(const std::string& entryName, std::string_view content);

// The same for content read in pieces: read fills the buffer with up to size bytes and returns how
// many (0 at the end), or nullopt when the content cannot be read. The content is deflated as it
// comes, so only its deflated form is held whole; *contentSize receives its length. expectedSize: the
// length the content is expected to have (a file's size), which chooses the large form's fields for
// content of 4 GiB or more; content that turns out that large without them is refused.
using ContentReader = std::function<std::optional<size_t>(char* buffer, size_t size)>;
std::optional<std::string> BuildSingleEntryArchive(const std::string& entryName, const ContentReader& read,
                                                   uint64_t expectedSize, uint64_t* contentSize);

// Receives the content of one file entry, whose length and CRC-32 match what the archive records
// (its own to keep). A deflated entry's content comes with room to grow by kInflatedEntryRoom bytes
// past its length without being moved (its capacity), memory the system gives only when it is used.
inline constexpr size_t kInflatedEntryRoom = size_t{256} << 10;
using ArchiveEntrySink = std::function<void(const std::string& entryName, std::string content)>;

enum class ArchiveRead {
  Read,          // every file entry went to the sink
  NotAnArchive,  // the bytes do not open as an archive
  Damaged,       // an entry's data does not inflate to its recorded length and CRC-32
  TooLarge,      // an entry records a length above the caller's limit; it was not inflated
};

// Hands every file entry of an archive to the sink, in archive order, and stops at the first entry
// that is damaged or too large (none of it reaches the sink). Directory entries are passed over.
// Inflating stops at the recorded length, so memory stays within maxEntrySize whatever the
// compressed data holds. Bytes after the archive's end (the zero fill of a protected file) are
// allowed.
ArchiveRead ReadArchiveEntries(std::string_view archive, uint64_t maxEntrySize, const ArchiveEntrySink& sink);

}  // namespace common
