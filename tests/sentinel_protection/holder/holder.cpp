// A program that holds its own file for its exclusive use while it runs, as Windows holds a running
// program's image: holder READY. Opens its own executable exclusively, creates the host file READY,
// and sleeps until it is ended.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: holder READY\n");
    return 2;
  }
  const std::string self = platform::toWindowsPath(std::filesystem::read_symlink("/proc/self/exe"));
  platform::FileOpenOptions exclusive;
  exclusive.exclusive = true;
  auto file = platform::File::open(self, platform::File::Read, platform::File::Disposition::OpenExisting, exclusive);
  if (!file) {
    std::fprintf(stderr, "holder: cannot hold %s (error %ld)\n", self.c_str(), platform::lastError());
    return 3;
  }
  std::ofstream(argv[1]) << "ready";
  std::this_thread::sleep_for(std::chrono::minutes(2));
  return 0;
}
