#pragma once
// The version resource of PE files (32- and 64-bit images): the stand-in for GetFileVersionInfo and
// VerQueryValue. Every offset read from the file is checked against the file and the structure that
// holds it, so a damaged file gives "no version resource", never an over-read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The raw version resource (the VS_VERSIONINFO block) of a PE file: the first RT_VERSION resource,
// preferring id 1, in its first language. `path` is a Windows path or an absolute host path.
// nullopt when the file does not exist, is not a PE image, has no version resource, or a structure
// on the way to it is damaged.
std::optional<std::vector<std::uint8_t>> readVersionResource(std::string_view path);
// The same of a file already open for reading, as a scanner holds it: read with positioned reads,
// so the file's position stays where it was, and the file stays open.
class File;
std::optional<std::vector<std::uint8_t>> readVersionResource(const File& file);
// The same of a path resolved a moment ago (by a PathResolver of a walk): read as the Windows path
// would be, without resolving it again.
struct PathResolution;
std::optional<std::vector<std::uint8_t>> readVersionResource(const PathResolution& resolved);

// One block of a version resource: a key, a text or binary value, and child blocks.
struct VersionBlock {
  std::string key;  // UTF-8
  bool isText = false;
  std::vector<std::uint8_t> value;  // text values as stored (UTF-16LE)
  std::vector<VersionBlock> children;

  // The value of a text block as UTF-8, up to its first NUL.
  std::string text() const;
  // The child found by a path like "\StringFileInfo\040904B0\CompanyName" (keys compared without
  // regard to case, "\" alone is this block); nullptr when a key is missing.
  const VersionBlock* find(std::string_view path) const;
};

// The block tree of a raw version resource; nullopt when it is damaged (a length leaving its
// parent, an unterminated key, a root that is not "VS_VERSION_INFO").
std::optional<VersionBlock> parseVersionResource(const std::vector<std::uint8_t>& resource);

// VS_FIXEDFILEINFO, the value of the root block.
struct FixedFileInfo {
  std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
  std::uint32_t productVersionMS = 0, productVersionLS = 0;
  std::uint32_t fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
  std::uint32_t fileDateMS = 0, fileDateLS = 0;
};

// The fixed record of a parsed resource; nullopt when the root value is not one (wrong size or signature).
std::optional<FixedFileInfo> fixedFileInfo(const VersionBlock& root);

struct Translation {
  std::uint16_t language = 0;
  std::uint16_t codePage = 0;
};

// The translation list, "\VarFileInfo\Translation"; empty when there is none.
std::vector<Translation> translations(const VersionBlock& root);

}  // namespace platform
