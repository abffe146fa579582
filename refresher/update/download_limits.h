#pragma once
// How far the updater lets a server go: a hostile or broken server can neither fill the disk nor
// hold the run (and so the window, which cannot close meanwhile) for ever.
#include <cstdint>

namespace update {

struct DownloadLimits {
  // A plain file the list gives no size for (fsize 0) is not taken beyond this many bytes; any other
  // file stops at the size the list gives (the packed size when it is served protected).
  uint64_t unsizedFileLimit = 512ull * 1024 * 1024;
  // A transfer, of the list or of a file, that moves fewer than minimumSpeed bytes a second over
  // speedPeriodSeconds fails.
  long minimumSpeed = 1024;
  long speedPeriodSeconds = 30;
};

}  // namespace update
