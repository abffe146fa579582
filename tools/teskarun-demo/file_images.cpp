#include "tools/teskarun-demo/file_images.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/hive_text.h"

namespace demo {

namespace {

// Little-endian appends.
void Put16(std::string& bytes, uint32_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& bytes, uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}
void PadTo(std::string& bytes, size_t alignment) {
  while (bytes.size() % alignment != 0) bytes += '\0';
}
void SetAt16(std::string& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void PutUtf16(std::string& bytes, std::string_view text) {
  for (char16_t unit : platform::hive::toUtf16(text)) Put16(bytes, unit);
  Put16(bytes, 0);
}

// One block of a version resource: length, value length, type, key, value, children, each part
// aligned to 4 bytes from the resource's start (every block starts aligned).
std::string VersionBlock(std::string_view key, const std::string& value, uint32_t valueLength, bool isText,
                         const std::string& children = {}) {
  std::string block;
  Put16(block, 0);  // the length, set at the end
  Put16(block, valueLength);
  Put16(block, isText ? 1 : 0);
  PutUtf16(block, key);
  PadTo(block, 4);
  block += value;
  if (!children.empty()) {
    PadTo(block, 4);
    block += children;
  }
  SetAt16(block, 0, static_cast<uint32_t>(block.size()));
  PadTo(block, 4);  // the next sibling starts aligned; the padding is outside the length
  return block;
}

std::array<uint32_t, 4> VersionNumbers(const std::string& text) {
  std::array<uint32_t, 4> parts{};
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  return parts;
}

std::string VersionResource(const VersionStrings& version) {
  constexpr uint16_t kEnglish = 0x0409, kUnicode = 0x04B0;
  std::string strings;
  for (const auto& [name, text] :
       {std::pair{"CompanyName", version.companyName}, std::pair{"FileDescription", version.fileDescription},
        std::pair{"FileVersion", version.fileVersion}, std::pair{"LegalCopyright", version.legalCopyright},
        std::pair{"ProductName", version.productName}, std::pair{"ProductVersion", version.fileVersion}}) {
    std::string value;
    PutUtf16(value, text);
    strings += VersionBlock(name, value, static_cast<uint32_t>(value.size() / 2), true);
  }
  const std::string table = VersionBlock("040904B0", {}, 0, true, strings);
  const std::string stringFileInfo = VersionBlock("StringFileInfo", {}, 0, true, table);
  std::string translation;
  Put16(translation, kEnglish);
  Put16(translation, kUnicode);
  const std::string varFileInfo =
      VersionBlock("VarFileInfo", {}, 0, true, VersionBlock("Translation", translation, 4, false));

  const auto numbers = VersionNumbers(version.fileVersion);
  std::string fixed;
  Put32(fixed, 0xFEEF04BD);                  // signature
  Put32(fixed, 0x00010000);                  // structure version
  for (int twice = 0; twice < 2; ++twice) {  // file version, then product version
    Put32(fixed, numbers[0] << 16 | numbers[1]);
    Put32(fixed, numbers[2] << 16 | numbers[3]);
  }
  Put32(fixed, 0x3F);        // flags mask
  Put32(fixed, 0);           // flags
  Put32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
  Put32(fixed, 1);           // VFT_APP
  Put32(fixed, 0);           // subtype
  Put32(fixed, 0);           // date, high
  Put32(fixed, 0);           // date, low
  return VersionBlock("VS_VERSION_INFO", fixed, static_cast<uint32_t>(fixed.size()), false,
                      stringFileInfo + varFileInfo);
}

}  // namespace

std::string VersionedProgramImage(const VersionStrings& version) {
  constexpr uint32_t kFileAlignment = 0x200, kSectionAlignment = 0x1000, kResourceRva = 0x1000;
  constexpr uint32_t kPeHeaderAt = 0x40, kOptionalHeaderSize = 224;
  constexpr uint32_t kRtVersion = 16, kVersionId = 1, kEnglish = 0x0409, kSubdirectory = 0x80000000u;

  // The resource section: type 16 -> id 1 -> language 0409 -> the data entry, then the data.
  std::string resources;
  const auto directory = [&resources](uint32_t id, uint32_t target) {
    for (int field = 0; field < 6; ++field) Put16(resources, 0);  // characteristics, time, version
    Put16(resources, 0);                                          // named entries
    Put16(resources, 1);                                          // id entries
    Put32(resources, id);
    Put32(resources, target);
  };
  directory(kRtVersion, kSubdirectory | 24);
  directory(kVersionId, kSubdirectory | 48);
  directory(kEnglish, 72);
  const std::string versionResource = VersionResource(version);
  Put32(resources, kResourceRva + 88);  // the data entry: where the data is, its size, code page
  Put32(resources, static_cast<uint32_t>(versionResource.size()));
  Put32(resources, 0);
  Put32(resources, 0);
  resources += versionResource;
  const uint32_t resourceSize = static_cast<uint32_t>(resources.size());
  PadTo(resources, kFileAlignment);

  std::string image;
  Put16(image, 0x5A4D);  // "MZ"
  image.resize(0x3C, '\0');
  Put32(image, kPeHeaderAt);
  image += "PE";
  Put16(image, 0);
  Put16(image, 0x14C);  // i386
  Put16(image, 1);      // one section
  Put32(image, 0);      // time stamp
  Put32(image, 0);      // symbols
  Put32(image, 0);
  Put16(image, kOptionalHeaderSize);
  Put16(image, 0x0102);  // executable, 32-bit machine
  const size_t optionalAt = image.size();
  Put16(image, 0x10B);                  // PE32
  image.resize(optionalAt + 28, '\0');  // linker version, code and data sizes, entry point, bases
  Put32(image, 0x00400000);             // image base
  Put32(image, kSectionAlignment);
  Put32(image, kFileAlignment);
  Put16(image, 4);  // operating system version
  Put16(image, 0);
  Put32(image, 0);  // image version
  Put16(image, 4);  // subsystem version
  Put16(image, 0);
  Put32(image, 0);
  Put32(image, kResourceRva + (resourceSize + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment);
  Put32(image, kFileAlignment);  // size of the headers
  Put32(image, 0);               // checksum
  Put16(image, 2);               // Windows GUI
  Put16(image, 0);
  image.resize(optionalAt + 92, '\0');  // stack and heap sizes, loader flags
  Put32(image, 16);                     // data directories
  for (uint32_t index = 0; index < 16; ++index) {
    Put32(image, index == 2 ? kResourceRva : 0);
    Put32(image, index == 2 ? resourceSize : 0);
  }
  image += std::string(".rsrc\0\0\0", 8);
  Put32(image, resourceSize);
  Put32(image, kResourceRva);
  Put32(image, static_cast<uint32_t>(resources.size()));
  Put32(image, kFileAlignment);  // where the section's bytes are
  Put32(image, 0);
  Put32(image, 0);
  Put16(image, 0);
  Put16(image, 0);
  Put32(image, 0x40000040);  // initialised data, readable
  PadTo(image, kFileAlignment);
  return image + resources;
}

std::string ShortcutFile(const std::string& target) {
  constexpr uint32_t kHasRelativePath = 0x08, kIsUnicode = 0x80;
  std::string link;
  Put32(link, 0x4C);  // header size
  for (const uint8_t byte :
       {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46})
    link += static_cast<char>(byte);  // the shell link class
  Put32(link, kHasRelativePath | kIsUnicode);
  Put32(link, 0x20);        // target attributes: archive
  link.resize(0x4C, '\0');  // times, size, icon, show command, hot key
  SetAt16(link, 0x3C, 1);   // shown normally
  const std::u16string units = platform::hive::toUtf16(target);
  Put16(link, static_cast<uint32_t>(units.size()));
  for (char16_t unit : units) Put16(link, unit);
  return link;
}

}  // namespace demo
