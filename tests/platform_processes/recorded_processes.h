#pragma once
// Recorded Wine processes for the process tests and the scan's: what /proc showed of a real 32-bit
// and a real 64-bit notepad of a prefix made by Wine 8 (scripts/record-wine-process.sh), put in
// front of a test's own prefix. While a RecordedProcesses lives, the platform lists exactly the
// recorded processes.
//
//   recorded/wine32/22747  /usr/lib/wine/wine (32-bit) started as "wine notepad": its command line
//                          names C:\windows\system32\notepad.exe, it maps Wine's i386-windows
//                          libraries and, from the prefix, system32\wow64cpu.dll and a theme
//   recorded/wine64/22756  /usr/lib/wine/wine64 running C:\windows\system32\notepad.exe with Wine's
//                          x86_64-windows libraries
//   recorded/wine64/16965  /usr/lib/wine/wine64 running C:\windows\system32\winedevice.exe, the
//                          host of Wine's drivers: it maps winebus.sys, winehid.sys, wineusb.sys,
//                          hidclass.sys and hidparse.sys from x86_64-windows
#include <filesystem>
#include <map>
#include <string>

#include "platform/processes.h"
#include "tests/support/scratch_folder.h"

namespace recorded {

namespace fs = std::filesystem;

inline const fs::path kRecordings = fs::path(TESKAR_SOURCE_DIR) / "tests/platform_processes/recorded";

struct Recording {
  std::string kind;  // "wine32" or "wine64"
  int pid;
};
inline const Recording kWine32{"wine32", 22747};
inline const Recording kWine64{"wine64", 22756};
inline const Recording kWineDevice64{"wine64", 16965};

inline std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

class RecordedProcesses {
 public:
  // The recordings as processes of `prefix` (a prefix folder); `commandLines` replaces the command
  // line of a pid (arguments separated by NUL, as /proc has them).
  RecordedProcesses(std::initializer_list<Recording> recordings, const fs::path& prefix,
                    const std::map<int, std::string>& commandLines = {}) {
    for (const Recording& recording : recordings) {
      const fs::path from = kRecordings / recording.kind / std::to_string(recording.pid);
      const fs::path to = copy_.path() / std::to_string(recording.pid);
      fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      for (const char* leaf : {"maps", "environ"}) {
        std::string text = testsupport::readFile(from / leaf);
        text = replaced(replaced(text, "@PREFIX@", prefix.string()), "@HOME@", (copy_.path() / "home").string());
        testsupport::writeFile(to / leaf, text);
      }
      if (auto line = commandLines.find(recording.pid); line != commandLines.end())
        testsupport::writeFile(to / "cmdline", line->second);
    }
    platform::recordings::readProcessesFrom(copy_.path());
  }
  ~RecordedProcesses() { platform::recordings::readProcessesFrom({}); }
  RecordedProcesses(const RecordedProcesses&) = delete;
  RecordedProcesses& operator=(const RecordedProcesses&) = delete;

 private:
  testsupport::ScratchFolder copy_;
};

}  // namespace recorded
