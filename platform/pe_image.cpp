/*
 * Reads the version resource out of a PE image and parses it into a tree of blocks. BoundedFile
 * gives size-checked positioned reads of a regular file. PeImage reads the DOS, COFF and optional
 * headers and the section table through it, then maps relative virtual addresses to file offsets.
 * versionResourceOf walks the resource directory's three levels to a data entry and copies its
 * bytes, which parseBlock splits recursively into VersionBlock trees that find, text,
 * fixedFileInfo and translations then read. readHeaders must run first: until it does, the section
 * list is empty and the resource extent is zero, so every resource read fails.
 */
#include "platform/pe_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/hive_text.h"
#include "platform/paths.h"

namespace platform {

namespace {

// The fixed layout of the PE format, named once.
constexpr std::uint32_t kDosHeaderSize = 64;
constexpr std::uint32_t kNewHeaderPointer = 0x3C;
constexpr std::uint32_t kCoffHeaderSize = 20;
constexpr std::uint32_t kCoffSectionCount = 2;
constexpr std::uint32_t kCoffOptionalHeaderSize = 16;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// Offsets inside the optional header, which differ between the PE32 and PE32+ layouts.
constexpr std::uint32_t kPe32DirectoryCount = 92, kPe32Directories = 96;
constexpr std::uint32_t kPe32PlusDirectoryCount = 108, kPe32PlusDirectories = 112;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kDataDirectorySize = 8;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit
constexpr std::uint32_t kResourceDirectorySize = 16;
constexpr std::uint32_t kResourceEntrySize = 8;
constexpr std::uint32_t kResourceDataEntrySize = 16;
// Both flags are the same high bit, but they apply to different words: in an entry's offset word
// it marks a subdirectory, and in its name word it marks a string name rather than a numeric id.
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr std::uint32_t kNamedEntryFlag = 0x80000000u;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVersionInfoId = 1;
// A version block's length is 16 bits: no version resource is longer.
constexpr std::uint32_t kMaxVersionResource = 0xFFFF;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr size_t kFixedFileInfoSize = 52;
constexpr size_t kMaxBlockDepth = 8;

// Little-endian reads; the caller must have already read the two or four bytes.
std::uint16_t u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
std::uint32_t u32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// UTF-16LE bytes as the suite's UTF-8 text.
std::string utf8Of(const std::uint8_t* bytes, size_t size) {
  // An odd trailing byte is dropped by the division.
  std::u16string units(size / 2, u'\0');
  for (size_t at = 0; at < units.size(); ++at) units[at] = static_cast<char16_t>(u16(bytes + 2 * at));
  return hive::toUtf8(units);
}

// Reads of a file that never go past its end.
class BoundedFile {
 public:
  // Opened without waiting: a FIFO or device named like a program would otherwise hold the reader
  // until something writes to it. Only regular files are read.
  explicit BoundedFile(const std::string& hostPath) : fd_(open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    // size_ stays 0 when the open or fstat fails or the file is not regular, so every read then
    // fails.
    takeSize();
  }
  // A file its owner opened; left open.
  explicit BoundedFile(const File& opened) : fd_(opened.descriptor()), owned_(false) { takeSize(); }
  ~BoundedFile() {
    if (owned_ && fd_ >= 0) close(fd_);
  }
  BoundedFile(const BoundedFile&) = delete;
  BoundedFile& operator=(const BoundedFile&) = delete;

  bool read(std::uint64_t offset, void* out, std::uint64_t length) const {
    // Testing offset first keeps size_ - offset from wrapping, and comparing against the remainder
    // avoids overflowing offset + length; e.g. size 100, offset 90, length 20: 20 > 10, so the
    // read is refused.
    if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (length > 0) {
      // pread may return fewer bytes than asked, so the loop continues from where it stopped.
      const ssize_t got = pread(fd_, bytes, length, static_cast<off_t>(offset));
      if (got <= 0) return false;  // the file shrank under us
      bytes += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::uint64_t>(got);
    }
    return true;
  }
  template <size_t N>
  bool read(std::uint64_t offset, std::uint8_t (&out)[N]) const {
    return read(offset, out, N);
  }

 private:
  void takeSize() {
    struct stat info {};
    // The size is taken once, so a file that grows later is still read only up to its size at
    // construction.
    if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<std::uint64_t>(info.st_size);
  }

  int fd_;
  bool owned_ = true;
  std::uint64_t size_ = 0;
};

struct Section {
  std::uint32_t virtualAddress = 0, virtualSize = 0, rawSize = 0, rawPointer = 0;
};

class PeImage {
 public:
  explicit PeImage(const BoundedFile& file) : file_(file) {}

  bool readHeaders() {
    std::uint8_t dos[kDosHeaderSize];
    if (!file_.read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    // The 32-bit file offset of the PE signature; a value past the end makes the next read fail.
    const std::uint64_t peAt = u32(dos + kNewHeaderPointer);
    std::uint8_t signatureAndCoff[4 + kCoffHeaderSize];
    if (!file_.read(peAt, signatureAndCoff) || std::memcmp(signatureAndCoff, "PE\0\0", 4) != 0) return false;
    const std::uint8_t* coff = signatureAndCoff + 4;
    const std::uint32_t sectionCount = u16(coff + kCoffSectionCount);
    const std::uint32_t optionalSize = u16(coff + kCoffOptionalHeaderSize);
    // Also bounds the number of section headers that are read and kept.
    if (sectionCount > kMaxSections) return false;
    const std::uint64_t optionalAt = peAt + 4 + kCoffHeaderSize;

    std::uint8_t magic[2];
    // The optional header must hold at least its two-byte magic before the magic is read.
    if (optionalSize < 2 || !file_.read(optionalAt, magic)) return false;
    std::uint32_t countAt, directoriesAt;
    if (u16(magic) == kPe32Magic) {
      countAt = kPe32DirectoryCount, directoriesAt = kPe32Directories;
    } else if (u16(magic) == kPe32PlusMagic) {
      countAt = kPe32PlusDirectoryCount, directoriesAt = kPe32PlusDirectories;
    } else {
      return false;
    }
    // PE32: 96 + 2*8 = 112, so optionalSize must be at least 120; PE32+: 112 + 16 = 128, at least
    // 136. The directory count must exceed 2 so that the entry at index 2 exists.
    const std::uint32_t resourceEntryAt = directoriesAt + kResourceDirectoryIndex * kDataDirectorySize;
    std::uint8_t count[4], resource[kDataDirectorySize];
    if (optionalSize < resourceEntryAt + kDataDirectorySize || !file_.read(optionalAt + countAt, count) ||
        u32(count) <= kResourceDirectoryIndex || !file_.read(optionalAt + resourceEntryAt, resource))
      return false;
    resourceRva_ = u32(resource);
    resourceSize_ = u32(resource + 4);

    // The section table starts where the declared optional header ends, not at a fixed offset.
    const std::uint64_t sectionsAt = optionalAt + optionalSize;
    for (std::uint32_t index = 0; index < sectionCount; ++index) {
      std::uint8_t header[kSectionHeaderSize];
      if (!file_.read(sectionsAt + std::uint64_t{index} * kSectionHeaderSize, header)) return false;
      // On disk the fields are ordered virtual size, virtual address, raw size, raw pointer; the
      // Section initializer takes address first, hence the out-of-order offsets.
      sections_.push_back({u32(header + 12), u32(header + 8), u32(header + 16), u32(header + 20)});
    }
    return true;
  }

  bool hasResources() const { return resourceRva_ != 0 && resourceSize_ != 0; }

  // Reads `length` bytes at `offset` inside the resource directory (offsets there are relative to
  // its start and must stay inside it).
  bool readResource(std::uint32_t offset, void* out, std::uint32_t length) const {
    // The same overflow-safe form as BoundedFile::read, applied to the resource directory's
    // extent.
    if (offset > resourceSize_ || length > resourceSize_ - offset) return false;
    return readRva(std::uint64_t{resourceRva_} + offset, out, length);
  }

  // Reads image bytes at a relative virtual address, from the file-backed part of one section.
  bool readRva(std::uint64_t rva, void* out, std::uint32_t length) const {
    // Only the first section whose virtual extent holds rva is tried. Example: address 0x1000,
    // virtual size 0x800, raw size 0x600: rva 0x1700 lies inside (into 0x700 < 0x800), but even
    // one byte ends at 0x701 > 0x600, so the read fails.
    for (const Section& section : sections_) {
      if (rva < section.virtualAddress) continue;
      const std::uint64_t into = rva - section.virtualAddress;
      const std::uint64_t extent = std::max(section.virtualSize, section.rawSize);
      if (into >= extent) continue;
      if (into + length > section.rawSize) return false;  // not backed by the file
      return file_.read(std::uint64_t{section.rawPointer} + into, out, length);
    }
    return false;
  }

  // The offset field of an entry of the resource directory at `directory`: the one with the wanted
  // id; when there is none (or no id is wanted), the first entry unless `onlyThatId`.
  std::optional<std::uint32_t> findEntry(std::uint32_t directory, std::optional<std::uint32_t> id,
                                         bool onlyThatId) const {
    std::uint8_t header[kResourceDirectorySize];
    if (!readResource(directory, header, sizeof header)) return std::nullopt;
    // The named-entry count and the id-entry count add up to the number of entries that follow the
    // header.
    const std::uint32_t entries = std::uint32_t{u16(header + 12)} + u16(header + 14);
    std::optional<std::uint32_t> first;
    for (std::uint32_t index = 0; index < entries; ++index) {
      std::uint8_t entry[kResourceEntrySize];
      // Each entry read is bounded by the resource extent, so a huge count in a damaged header
      // stops there.
      if (!readResource(directory + kResourceDirectorySize + index * kResourceEntrySize, entry, sizeof entry))
        return std::nullopt;
      const std::uint32_t name = u32(entry), target = u32(entry + 4);
      // The first entry is remembered whether it is named or numbered.
      if (!first) first = target;
      // A named entry has its high bit set, so it is skipped here even without the equality check.
      if (id && !(name & kNamedEntryFlag) && name == *id) return target;
    }
    // With onlyThatId a missing id gives nothing; otherwise the first entry stands in, even a
    // named one.
    if (id && onlyThatId) return std::nullopt;
    return first;
  }

 private:
  const BoundedFile& file_;
  std::vector<Section> sections_;
  std::uint32_t resourceRva_ = 0, resourceSize_ = 0;
};

std::optional<std::vector<std::uint8_t>> versionResourceOf(const PeImage& image) {
  if (!image.hasResources()) return std::nullopt;
  // Three levels: type, name, language.
  const auto type = image.findEntry(0, kRtVersion, true);
  // Each directory level must lead to a subdirectory, whose offset is the entry's value with the
  // flag masked off.
  if (!type || !(*type & kSubdirectoryFlag)) return std::nullopt;
  const auto name = image.findEntry(*type & ~kSubdirectoryFlag, kVersionInfoId, false);
  if (!name || !(*name & kSubdirectoryFlag)) return std::nullopt;
  const auto language = image.findEntry(*name & ~kSubdirectoryFlag, std::nullopt, false);
  // The language level must lead to a data entry, not to a further directory.
  if (!language || (*language & kSubdirectoryFlag)) return std::nullopt;
  std::uint8_t dataEntry[kResourceDataEntrySize];
  if (!image.readResource(*language, dataEntry, sizeof dataEntry)) return std::nullopt;
  // The data entry holds the data's RVA at offset 0 and its size at offset 4; e.g. a size of
  // 0x12345 is capped to 0xFFFF. That RVA addresses the whole image, so the bytes are read with
  // readRva, outside the directory's bounds.
  const std::uint32_t size = std::min(u32(dataEntry + 4), kMaxVersionResource);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> resource(size);
  if (!image.readRva(u32(dataEntry), resource.data(), size)) return std::nullopt;
  return resource;
}

std::optional<std::vector<std::uint8_t>> versionResourceIn(const BoundedFile& file) {
  PeImage image(file);
  if (!image.readHeaders()) return std::nullopt;
  return versionResourceOf(image);
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t alignedTo4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One block at `at` (aligned, relative to the resource start) that must end by `limit`.
std::optional<VersionBlock> parseBlock(const std::vector<std::uint8_t>& data, size_t at, size_t limit, size_t depth,
                                       size_t* length) {
  constexpr size_t kHeaderSize = 6;
  // The depth cap stops runaway recursion; fewer than 6 bytes before limit leave no room for the
  // length, value-length and type header.
  if (depth > kMaxBlockDepth || at > limit || limit - at < kHeaderSize) return std::nullopt;
  const size_t blockLength = u16(&data[at]);
  const size_t valueLength = u16(&data[at + 2]);
  const bool isText = u16(&data[at + 4]) == 1;
  // The declared length must cover its own header and end within the parent.
  if (blockLength < kHeaderSize || blockLength > limit - at) return std::nullopt;
  const size_t end = at + blockLength;

  // The key is UTF-16 ending at a NUL unit; keyEnd + 1 < end keeps both bytes of every unit read
  // inside the block.
  size_t keyEnd = at + kHeaderSize;
  while (keyEnd + 1 < end && u16(&data[keyEnd]) != 0) keyEnd += 2;
  if (keyEnd + 1 >= end) return std::nullopt;  // the key is not terminated inside the block
  VersionBlock block;
  block.isText = isText;
  block.key = utf8Of(&data[at + kHeaderSize], keyEnd - (at + kHeaderSize));

  // The value starts at the first 4-aligned offset after the key's NUL, clamped to the block end.
  // Example: at 0 with the 15-unit key "VS_VERSION_INFO", keyEnd = 6 + 30 = 36, and 36 + 2 = 38
  // aligns to 40.
  const size_t valueAt = std::min(alignedTo4(keyEnd + 2), end);
  // Text lengths count UTF-16 units; some resource compilers wrote bytes, so a text value is cut
  // at the block's end, while a binary value that does not fit is damage.
  size_t valueBytes = isText ? valueLength * 2 : valueLength;
  if (valueBytes > end - valueAt) {
    if (!isText) return std::nullopt;
    valueBytes = end - valueAt;
  }
  block.value.assign(data.begin() + static_cast<std::ptrdiff_t>(valueAt),
                     data.begin() + static_cast<std::ptrdiff_t>(valueAt + valueBytes));

  // Children follow the value at the next 4-aligned offset; fewer than 6 trailing bytes end the
  // list.
  size_t childAt = alignedTo4(valueAt + valueBytes);
  while (childAt < end && end - childAt >= kHeaderSize) {
    if (u16(&data[childAt]) == 0) break;  // padding after the last child
    size_t childLength = 0;
    auto child = parseBlock(data, childAt, end, depth + 1, &childLength);
    if (!child) return std::nullopt;
    block.children.push_back(std::move(*child));
    // Each child's declared length, aligned to 4, gives where the next child starts.
    childAt = alignedTo4(childAt + childLength);
  }
  *length = blockLength;
  return block;
}

}  // namespace

std::string VersionBlock::text() const {
  // Decoding first and cutting at the first '\0' stops at the first NUL unit, because UTF-8 writes
  // NUL only for NUL.
  std::string all = utf8Of(value.data(), value.size());
  const size_t nul = all.find('\0');
  if (nul != std::string::npos) all.resize(nul);
  return all;
}

const VersionBlock* VersionBlock::find(std::string_view path) const {
  const VersionBlock* block = this;
  size_t at = 0;
  // Leading, repeated and trailing backslashes are skipped, so "" and "\" both return this block.
  // "\VarFileInfo\Translation" descends first into VarFileInfo, then into its Translation child.
  while (at < path.size()) {
    if (path[at] == '\\') {
      ++at;
      continue;
    }
    // find returns npos when no backslash remains; min turns that into the path's end.
    const size_t end = std::min(path.find('\\', at), path.size());
    const std::string_view key = path.substr(at, end - at);
    // When several children share a key, the first one wins.
    const auto child = std::find_if(block->children.begin(), block->children.end(), [&](const VersionBlock& candidate) {
      return equalsIgnoringCase(candidate.key, key);
    });
    if (child == block->children.end()) return nullptr;
    block = &*child;
    at = end;
  }
  return block;
}

std::optional<std::vector<std::uint8_t>> readVersionResource(std::string_view path) {
  // toHostPath refuses paths that do not map, as well as links that leave their drive.
  const auto host = toHostPath(path);
  if (!host) return std::nullopt;
  // The temporary BoundedFile lives until the full expression ends, so the reference PeImage holds
  // stays valid for the whole read.
  return versionResourceIn(BoundedFile(host->string()));
}

std::optional<std::vector<std::uint8_t>> readVersionResource(const PathResolution& resolved) {
  // As toHostPath: no host path for a path that does not map or names a link leaving its drive.
  if (!resolved || resolved.leafIsForeignLink) return std::nullopt;
  return versionResourceIn(BoundedFile(resolved.hostPath.string()));
}

std::optional<std::vector<std::uint8_t>> readVersionResource(const File& file) {
  return versionResourceIn(BoundedFile(file));
}

std::optional<VersionBlock> parseVersionResource(const std::vector<std::uint8_t>& resource) {
  size_t length = 0;
  auto root = parseBlock(resource, 0, resource.size(), 0, &length);
  // The root key is compared exactly, unlike the case-insensitive keys in find.
  if (!root || root->key != "VS_VERSION_INFO") return std::nullopt;
  return root;
}

std::optional<FixedFileInfo> fixedFileInfo(const VersionBlock& root) {
  // 52 bytes = 4 for the signature + 4 for the structure version + 11 fields of 4 bytes each, read
  // below in the order they are stored.
  if (root.value.size() < kFixedFileInfoSize || u32(root.value.data()) != kFixedFileInfoSignature) return std::nullopt;
  const std::uint8_t* fields = root.value.data() + 8;  // after the signature and the structure version
  FixedFileInfo info;
  std::uint32_t* targets[] = {&info.fileVersionMS, &info.fileVersionLS, &info.productVersionMS, &info.productVersionLS,
                              &info.fileFlagsMask, &info.fileFlags,     &info.fileOS,           &info.fileType,
                              &info.fileSubtype,   &info.fileDateMS,    &info.fileDateLS};
  for (std::uint32_t* target : targets) {
    *target = u32(fields);
    fields += 4;
  }
  return info;
}

std::vector<Translation> translations(const VersionBlock& root) {
  std::vector<Translation> list;
  const VersionBlock* block = root.find("\\VarFileInfo\\Translation");
  if (!block) return list;
  // Each translation is 4 bytes, language then code page; 8 bytes give two entries, and a trailing
  // partial entry is ignored.
  for (size_t at = 0; at + 4 <= block->value.size(); at += 4)
    list.push_back({u16(&block->value[at]), u16(&block->value[at + 2])});
  return list;
}

}  // namespace platform
