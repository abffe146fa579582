// The results a scheduled spyware run leaves in InstallDir\schedule_result.
#include <string>

#include "tunedesk/spyware/spyware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int lines = 0;
  (void)spyware::ParseScheduleResult(text, &lines);
  return 0;
}
