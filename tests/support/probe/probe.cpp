// A small host program that the process tests copy into a prefix under Windows names and start.
// Its arguments are steps run in order:
//   load PATH       dlopen a shared library, so the process has one more module
//   map PATH        map a file read-only (as Wine maps its PE libraries)
//   ready PATH      create PATH once the steps before it are done
//   env NAME PATH   write the value of the environment variable NAME to PATH
//   args PATH ...   write every later argument to PATH, NUL-separated, and exit 0
//   as NAME ...     run this program again with argv[0] = NAME and the later arguments
//   exit CODE       exit with CODE
//   sleep SECONDS   sleep, then exit 0 (tests end the probe long before)
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int fail(const char* step) {
  std::fprintf(stderr, "probe: step %s failed\n", step);
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  for (int at = 1; at < argc; ++at) {
    const std::string step = argv[at];
    const bool hasOperand = at + 1 < argc;
    if (step == "load" && hasOperand) {
      if (!dlopen(argv[++at], RTLD_NOW)) return fail("load");
    } else if (step == "map" && hasOperand) {
      const int file = open(argv[++at], O_RDONLY | O_CLOEXEC);
      struct stat info {};
      if (file < 0 || fstat(file, &info) != 0 ||
          mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, file, 0) == MAP_FAILED)
        return fail("map");
      close(file);
    } else if (step == "ready" && hasOperand) {
      std::ofstream(argv[++at]) << "ready";
    } else if (step == "env" && at + 2 < argc) {
      const char* value = std::getenv(argv[at + 1]);
      std::ofstream(argv[at + 2]) << (value ? value : "");
      at += 2;
    } else if (step == "args" && hasOperand) {
      std::ofstream out(argv[++at], std::ios::binary);
      for (int rest = at + 1; rest < argc; ++rest)
        out.write(argv[rest], static_cast<std::streamsize>(std::strlen(argv[rest]) + 1));
      return 0;
    } else if (step == "as" && hasOperand) {
      execv("/proc/self/exe", argv + at + 1);
      return fail("as");
    } else if (step == "exit" && hasOperand) {
      return std::atoi(argv[++at]);
    } else if (step == "sleep" && hasOperand) {
      sleep(static_cast<unsigned>(std::atoi(argv[++at])));
      return 0;
    } else {
      return fail(step.c_str());
    }
  }
  return 0;
}
