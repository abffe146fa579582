// Figures of the registry layer on a scratch prefix (WINEPREFIX is pointed at a temporary folder):
//   - a 20 MB hive parsed and written in memory, loaded from its file through the registry calls,
//     and saved again after one change (lock, write to a temporary file, rename);
//   - ExportRegistryKey of a tree of 1,000 keys with 100 values each, in values per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/hive.h"
#include "platform/hive_text.h"
#include "platform/registry.h"
#include "common/registry/registry_export_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kHiveBytes = 20 * 1000 * 1000;
constexpr int kExportKeys = 1000;
constexpr int kValuesPerKey = 100;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A hive shaped like a real one: keys with strings (some escaped or non-ASCII), numbers and binary data.
std::string bigHiveText() {
  platform::hive::Hive hive(u"REGISTRY\\Machine");
  const uint64_t time = platform::hive::currentFileTime();
  std::string text;
  for (int group = 0; text.size() < kHiveBytes; ++group) {
    platform::hive::Key* parent = hive.root().addSubkey(u"Software", time)->addSubkey(
        platform::hive::toUtf16("Vendor " + std::to_string(group)), time);
    for (int k = 0; k < 200; ++k) {
      platform::hive::Key* key = parent->addSubkey(platform::hive::toUtf16("Component\\x" + std::to_string(k)), time);
      for (int v = 0; v < 10; ++v) {
        const std::u16string path = platform::hive::toUtf16("C:\\Program Files\\Vendor\\\"" + std::to_string(v) + "\".dll");
        std::vector<uint8_t> data = platform::hive::bytesOfUnits(path + u"\xd55c");
        data.insert(data.end(), {0, 0});
        key->setValue(platform::hive::toUtf16("Path" + std::to_string(v)), platform::REG_SZ, data);
        key->setValue(platform::hive::toUtf16("Flags" + std::to_string(v)), platform::REG_DWORD, {1, 0, 0, 0});
      }
      key->setValue(u"Blob", platform::REG_BINARY, std::vector<uint8_t>(120, 0xab));
    }
    if (group % 10 == 9) text = hive.save();
  }
  return hive.save();
}

}  // namespace

int main() {
  const fs::path prefix =
      fs::temp_directory_path() / ("registry-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(prefix);
  setenv("WINEPREFIX", prefix.c_str(), 1);

  const std::string text = bigHiveText();
  auto start = Clock::now();
  platform::hive::Hive parsed;
  parsed.load(text, nullptr, 0);
  const double parseMs = millisecondsSince(start);
  start = Clock::now();
  const std::string written = parsed.save();
  const double writeMs = millisecondsSince(start);
  std::printf("hive of %.1f MB: parse %.0f ms, write %.0f ms (in memory, %s)\n", text.size() / 1e6, parseMs, writeMs,
              written == text ? "identical" : "DIFFERENT");

  std::ofstream(prefix / "system.reg", std::ios::binary) << text;
  start = Clock::now();
  const auto flags = platform::RegReadDword(platform::HKEY_LOCAL_MACHINE, "Software\\Vendor 0\\Component\\x0", "Flags0");
  const double loadMs = millisecondsSince(start);
  start = Clock::now();
  const long saved = platform::RegWriteDword(platform::HKEY_LOCAL_MACHINE, "Software\\Vendor 0\\Component\\x0", "Flags0", 2);
  const double saveMs = millisecondsSince(start);
  std::printf("registry calls: first read (loads the file) %.0f ms%s, one change saved %.0f ms%s\n", loadMs,
              flags == 1u ? "" : " (WRONG VALUE)", saveMs, saved == 0 ? "" : " (FAILED)");

  {
    platform::RegistryBatch batch;
    for (int k = 0; k < kExportKeys; ++k)
      for (int v = 0; v < kValuesPerKey; ++v)
        platform::RegWriteString(platform::HKEY_CURRENT_USER, "Software\\Bench\\Key" + std::to_string(k),
                                 "Value" + std::to_string(v), "C:\\data\\\"" + std::to_string(v) + "\"");
  }
  const fs::path exportFile = prefix / "export.reg";
  start = Clock::now();
  ExportRegistryKey("HKEY_CURRENT_USER", "Software\\Bench", exportFile.string(), "");
  const double exportMs = millisecondsSince(start);
  const int values = kExportKeys * kValuesPerKey;
  std::printf("ExportRegistryKey: %d values in %.0f ms = %.0f values/s (%.1f MB written)\n", values, exportMs,
              values / (exportMs / 1000), fs::file_size(exportFile) / 1e6);
  fs::remove_all(prefix);
  return 0;
}
