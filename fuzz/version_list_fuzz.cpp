// The version list as the update server sends it, parsed and its entries checked and placed.
#include <string_view>

#include "platform/windows_path.h"
#include "refresher/update/version_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<update::VersionEntry> list = update::ParseVersionList(text);
  for (const update::VersionEntry& entry : list) {
    (void)update::HistoryVersion(entry);
    if (update::IsSafeEntryName(entry.fname)) {
      const std::string path = update::InstalledPath("C:\\Teskarun", entry);
      if (!platform::isWithinFolder(path, "C:\\Teskarun")) __builtin_trap();
    }
  }
  (void)update::SelectUpdateSet(list, {});
  return 0;
}
