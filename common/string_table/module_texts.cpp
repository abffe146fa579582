#include "common/string_table/module_texts.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "platform/files.h"
#include "platform/hive_text.h"
#include "platform/windows_path.h"

namespace common {
namespace {

// The layout of a resource bundle: "qres", then big-endian 32-bit version, tree, data and name
// offsets (and from version 3 a word of flags). The tree is an array of nodes, the root first; a
// folder node names its children by count and first index, a file node its data offset. Names are a
// 16-bit length, a 32-bit hash and UTF-16BE characters; data is a 32-bit length and the bytes,
// compressed ones beginning with their big-endian uncompressed length before the zlib stream.
constexpr std::string_view kMagic = "qres";
constexpr uint32_t kFolderFlag = 0x02, kCompressedFlag = 0x01, kOtherCompressionFlag = 0x04;
constexpr size_t kNodeSizeVersion1 = 14, kNodeSize = 22;
constexpr const char* kTextTable[] = {"STRING", "table.txt"};
constexpr const char* kModuleName = "kor.dll";
// The table of a module is well below this; a bundle claiming more is damaged.
constexpr uint32_t kLargestTable = 64u << 20;

class Bundle {
 public:
  explicit Bundle(std::string bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < 24 || std::string_view(bytes_).substr(0, 4) != kMagic)
      throw std::runtime_error("not a resource bundle");
    const uint32_t version = U32(4);
    if (version < 1 || version > 3)
      throw std::runtime_error("resource bundle of unknown version " + std::to_string(version));
    tree_ = U32(8);
    data_ = U32(12);
    names_ = U32(16);
    nodeSize_ = version == 1 ? kNodeSizeVersion1 : kNodeSize;
  }

  // The bytes of the file at the path of names below the root.
  std::string File(std::initializer_list<const char*> path) const {
    uint32_t node = 0;
    for (const char* name : path) node = Child(node, name);
    const uint32_t at = tree_ + node * nodeSize_;
    const uint16_t flags = U16(at + 4);
    if (flags & kFolderFlag) throw std::runtime_error("the text table is a folder");
    if (flags & kOtherCompressionFlag)
      throw std::runtime_error("the text table is compressed in a way this tool cannot read");
    const uint32_t dataAt = data_ + U32(at + 10);
    const uint32_t size = U32(dataAt);
    std::string content = Bytes(dataAt + 4, size);
    return (flags & kCompressedFlag) ? Inflated(content) : content;
  }

 private:
  uint32_t Child(uint32_t node, std::string_view name) const {
    const uint32_t at = tree_ + node * nodeSize_;
    if (!(U16(at + 4) & kFolderFlag)) throw std::runtime_error("no " + std::string(name) + " in the bundle");
    const uint32_t count = U32(at + 6), first = U32(at + 10);
    for (uint32_t child = first; child - first < count; ++child) {
      if (NameOf(child) == name) return child;
    }
    throw std::runtime_error("no " + std::string(name) + " in the bundle");
  }

  std::string NameOf(uint32_t node) const {
    const uint32_t nameAt = names_ + U32(tree_ + node * nodeSize_);
    const uint16_t length = U16(nameAt);
    std::u16string units;
    for (uint32_t unit = 0; unit < length; ++unit) units += static_cast<char16_t>(U16(nameAt + 6 + 2 * unit));
    return platform::hive::toUtf8(units);
  }

  static std::string Inflated(const std::string& stored) {
    if (stored.size() < 4) throw std::runtime_error("damaged compressed text table");
    const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(stored[at])); };
    const uLongf expected = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (expected > kLargestTable) throw std::runtime_error("damaged compressed text table");
    std::string content(expected, '\0');
    uLongf length = expected;
    if (uncompress(reinterpret_cast<Bytef*>(content.data()), &length, reinterpret_cast<const Bytef*>(stored.data() + 4),
                   stored.size() - 4) != Z_OK)
      throw std::runtime_error("damaged compressed text table");
    content.resize(length);
    return content;
  }

  std::string Bytes(uint64_t at, uint64_t size) const {
    if (at > bytes_.size() || size > bytes_.size() - at) throw std::runtime_error("damaged resource bundle");
    return bytes_.substr(at, size);
  }
  uint16_t U16(uint64_t at) const {
    const std::string b = Bytes(at, 2);
    return static_cast<uint16_t>(static_cast<unsigned char>(b[0]) << 8 | static_cast<unsigned char>(b[1]));
  }
  uint32_t U32(uint64_t at) const { return static_cast<uint32_t>(U16(at)) << 16 | U16(at + 2); }

  std::string bytes_;
  uint32_t tree_ = 0, data_ = 0, names_ = 0;
  size_t nodeSize_ = kNodeSize;
};

}  // namespace

std::optional<common::StringTable> ReadModuleTexts(const std::string& path, std::string* error) {
  const std::optional<std::string> bytes = platform::readWholeFile(path);
  if (!bytes) {
    *error = "cannot read " + path + " (error " + std::to_string(platform::lastError()) + ")";
    return std::nullopt;
  }
  try {
    return common::ParseStringTable(Bundle(*bytes).File({kTextTable[0], kTextTable[1]}));
  } catch (const std::exception& failure) {
    *error = path + ": " + failure.what();
    return std::nullopt;
  }
}

std::string InstalledModulePath(const std::string& installDir) { return platform::joinPath(installDir, kModuleName); }

}  // namespace common
