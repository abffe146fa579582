// A program that holds a file of the machine open for its exclusive use, as Windows holds a running
// program's own file: holder FILE READY. Opens FILE (a Windows path) exclusively, creates the host
// file READY, and sleeps until it is ended.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: holder FILE READY\n");
    return 2;
  }
  platform::FileOpenOptions exclusive;
  exclusive.exclusive = true;
  auto file = platform::File::open(argv[1], platform::File::Read, platform::File::Disposition::OpenExisting, exclusive);
  if (!file) {
    std::fprintf(stderr, "holder: cannot hold %s (error %ld)\n", argv[1], platform::lastError());
    return 3;
  }
  std::ofstream(argv[2]) << "ready";
  std::this_thread::sleep_for(std::chrono::minutes(2));
  return 0;
}
