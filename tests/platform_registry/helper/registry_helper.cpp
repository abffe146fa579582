// Runs registry work as a separate process for the tests:
//   registry_helper set-values PREFIX COUNT     sets HKCU\Software\Race\PREFIX<i> = i, one call each
//   registry_helper hold-lock FILE READY RELEASE   holds a record lock on FILE (as a running
//                                               wineserver does), creates READY, waits for RELEASE
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/registry.h"

namespace {

int setValues(const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    const long error = platform::RegWriteDword(platform::HKEY_CURRENT_USER, "Software\\Race",
                                               prefix + std::to_string(i), static_cast<uint32_t>(i));
    if (error) {
      std::fprintf(stderr, "value %d: error %ld %s\n", i, error, platform::RegistryLastProblem().c_str());
      return 1;
    }
  }
  return 0;
}

int holdLock(const char* file, const char* ready, const char* release) {
  const int fd = ::open(file, O_RDWR | O_CREAT, 0600);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) return 1;
  std::fclose(std::fopen(ready, "w"));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(release) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "set-values" && argc == 4) return setValues(argv[2], std::stoi(argv[3]));
  if (mode == "hold-lock" && argc == 5) return holdLock(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: registry_helper set-values PREFIX COUNT | hold-lock FILE READY RELEASE\n");
  return 2;
}
