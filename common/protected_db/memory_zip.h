#pragma once
// ZIP archives built and read entirely in memory (the plain part of a protected file).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// An archive holding one deflated entry named entryName with the given content; nullopt when
// the archive cannot be built.
std::optional<std::string> BuildSingleEntryArchive(const std::string& entryName, std::string_view content);

// Receives the content of one file entry, whose data has been checked against its CRC.
using ArchiveEntrySink = std::function<void(const std::string& entryName, const std::string& content)>;

// Hands every intact file entry of an archive to the sink, in archive order; directory entries and
// entries whose data is damaged are passed over. Bytes after the archive's end (the zero fill of a
// protected file) are allowed. False when the bytes do not open as an archive.
bool ReadArchiveEntries(std::string_view archive, const ArchiveEntrySink& sink);

}  // namespace common
