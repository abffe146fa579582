#pragma once
// More faults on demand beside those of files.h, for tests that need a later call of an operation
// to fail (the second replacement of a run, not its first).
#include "platform/files.h"

namespace platform::faults {

// The call of the operation after `passing` calls fails with the error without touching the disk,
// as failNext does for the next call. clearFaults() clears it too.
void failAfter(FileOperation operation, int passing, long error);

}  // namespace platform::faults
