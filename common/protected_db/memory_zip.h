#pragma once
// ZIP archives built and read entirely in memory (the plain part of a protected file).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// An archive holding one deflated entry named entryName with the given content; nullopt when
// the archive cannot be built.
std::optional<std::string> BuildSingleEntryArchive(const std::string& entryName, std::string_view content);

// Receives the content of one file entry, whose length and CRC-32 match what the archive records
// (its own to keep).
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
