// env.conf as any program of the suite loads it at start: read, then written back and read again.
// A malformed file may be refused (the parser's exception, which every caller catches), but what
// was read and written back must read again the same.
#include <cstdlib>
#include <exception>
#include <memory>

#include "common/env_config/EnvConfig.h"
#include "fuzz/fuzz_prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "env.conf");
  std::unique_ptr<CEnvConfig> loaded;
  try {
    loaded = std::make_unique<CEnvConfig>(path.string());
  } catch (const std::exception&) {
    return 0;
  }
  const CEnvConfig& config = *loaded;
  const std::string init = config.GetInit(), option = config.GetOption(), check = config.GetCheck();
  const std::string progVer = config.GetProgVer(), engineVer = config.GetEngineVer();
  const std::string wallpaper = config.GetWallpaper(), original = config.GetOriginalWallpaper();
  (void)config.GetProgVerBase();
  config.Save();
  CEnvConfig again(path.string());  // an exception here is a finding: the file the suite wrote is unreadable
  if (again.GetInit() != init || again.GetOption() != option || again.GetCheck() != check ||
      again.GetProgVer() != progVer || again.GetEngineVer() != engineVer || again.GetWallpaper() != wallpaper ||
      again.GetOriginalWallpaper() != original)
    std::abort();
  return 0;
}
