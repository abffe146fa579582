// A program the spyware tests copy into a machine under Windows names (explorer.exe, iexplore.exe,
// a spyware program) and run there:
//   spyware_probe                          appends its own path to the file named by SPYWARE_PROBE_LOG
//                                          and ends (a program started by the suite)
//   spyware_probe load MODULE ready FILE   loads the shared library MODULE, creates FILE, sleeps a
//                                          minute (a program holding a module, until it is ended)
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc == 1) {
    if (const char* log = std::getenv("SPYWARE_PROBE_LOG")) std::ofstream(log, std::ios::app) << argv[0] << '\n';
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "load" && std::string(argv[3]) == "ready") {
    if (!dlopen(argv[2], RTLD_NOW)) {
      std::fprintf(stderr, "spyware_probe: cannot load %s: %s\n", argv[2], dlerror());
      return 3;
    }
    std::ofstream(argv[4]) << "ready";
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  std::fprintf(stderr, "usage: spyware_probe [load MODULE ready FILE]\n");
  return 2;
}
