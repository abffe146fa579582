// A module with the exports the suite calls, answering values the tests know.
#include <cstdint>
#include <cstdio>

namespace {
char lastCall[1024];
}

extern "C" int32_t DllRegisterServer() { return 0; }
extern "C" int32_t DllUnregisterServer() { return 1; }

extern "C" int32_t RemoveControlByName(const char* file, const char* classId, const char* typeLibraryId,
                                       int32_t forceRemove, uint32_t isDistributionUnit) {
  std::snprintf(lastCall, sizeof lastCall, "%s|%s|%s|%d|%u", file, classId, typeLibraryId ? typeLibraryId : "(none)",
                forceRemove, isDistributionUnit);
  return -2147467259;  // E_FAIL
}

extern "C" const char* LastRemoveControlCall() { return lastCall; }
