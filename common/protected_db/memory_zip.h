#pragma once
// ZIP archives built and read entirely in memory (the plain part of a protected file).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace common {

// An archive holding one deflated entry named entryName with the given content; nullopt when
// the archive cannot be built.
std::optional<std::vector<uint8_t>> BuildSingleEntryArchive(const std::string& entryName, const uint8_t* content,
                                                            size_t size);

// Receives the content of one file entry, whose data has been checked against its CRC.
using ArchiveEntrySink = std::function<void(const std::string& entryName, std::vector<uint8_t>& content)>;

// Hands every intact file entry of an archive to the sink, in archive order; directory entries and
// entries whose data is damaged are passed over. Bytes after the archive's end (the zero fill of a
// protected file) are allowed. False when the bytes do not open as an archive.
bool ReadArchiveEntries(const uint8_t* archive, size_t size, const ArchiveEntrySink& sink);

}  // namespace common
