// Version resources of programs found on the machine: the whole image read from a file (the first
// bytes of the input decide whether it is taken as an image or as a bare resource), the resource
// parsed and its values looked up as the file version query does.
#include <vector>

#include "common/system/file_version.h"
#include "fuzz/fuzz_prefix.h"
#include "platform/pe_image.h"

namespace {

void Parse(const std::vector<uint8_t>& resource) {
  const auto root = platform::parseVersionResource(resource);
  if (!root) return;
  (void)platform::fixedFileInfo(*root);
  const auto translations = platform::translations(*root);
  (void)common::ChooseTranslation(translations, 0x0412);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
    const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "image.exe");
    if (const auto resource = platform::readVersionResource(path.string())) Parse(*resource);
  } else {
    Parse(std::vector<uint8_t>(data, data + size));
  }
  return 0;
}
