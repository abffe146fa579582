// Windows paths from outside (registry data, lists, result files) mapped to the machine's files,
// with the names Windows refuses among them. A path that maps must stay on its drive.
#include <string_view>

#include "fuzz/fuzz_prefix.h"
#include "platform/paths.h"
#include "platform/windows_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path prefix = fuzzsupport::FuzzPrefix();
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  (void)platform::fileNameProblem(platform::leafName(path));
  (void)platform::parentFolder(path);
  (void)platform::extensionOf(path);
  (void)platform::withoutTrailingSeparator(path);
  (void)platform::isWithinFolder(path, "C:\\windows");
  const platform::PathResolution resolved = platform::resolveWindowsPath(path);
  if (resolved && !resolved.leafIsForeignLink) {
    if (!platform::isWithin(resolved.hostPath, resolved.driveRoot)) __builtin_trap();
    (void)platform::toWindowsPath(resolved.hostPath);
  }
  (void)platform::entryKind(path);
  return 0;
}
