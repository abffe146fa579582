// The records the file filter driver hands the agent on each collect.
#include <vector>

#include "sentinel/filter_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  (void)sentinel::FilePathsOfRecords(bytes);
  return 0;
}
