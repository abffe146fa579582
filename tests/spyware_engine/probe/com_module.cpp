// A class library for the spyware tests: its registration exports write what was asked of them,
// one line each, to the file named by SPYWARE_COM_LOG ("register" or "unregister").
#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace {

int32_t Note(const char* call) {
  if (const char* log = std::getenv("SPYWARE_COM_LOG")) std::ofstream(log, std::ios::app) << call << '\n';
  return 0;
}

}  // namespace

extern "C" int32_t DllRegisterServer() { return Note("register"); }
extern "C" int32_t DllUnregisterServer() { return Note("unregister"); }
