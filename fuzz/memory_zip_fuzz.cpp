// The archive inside a protected database file, opened as Unprotect opens it.
#include <string_view>

#include "common/protected_db/memory_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  size_t total = 0;
  (void)common::ReadArchiveEntries(archive, 1 << 20, [&](const std::string& name, const std::string& content) {
    if (content.size() > (1 << 20)) __builtin_trap();
    total += name.size() + content.size();
  });
  return 0;
}
