// A registry export file handed to the import, as a user may hand any file to regedit's import.
#include "fuzz/fuzz_prefix.h"
#include "platform/registry_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "import.reg");
  (void)platform::ImportRegistryFile(path);
  return 0;
}
