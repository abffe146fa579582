// A program of its own for the message tests. It reports through a file that it writes whole.
//   peer hold <mutex name> <report file>     creates the mutex and tries to own it at once: reports
//                                             "acquired" (and then waits to be ended) or "refused"
//                                             (and exits with 1)
//   peer window <class> <title> <report file> creates a window, reports its handle, waits to be ended
//   peer post <class> <title> <message> <wParam> <lParam>
//                                             posts to the window found: exit 0 posted, 3 no window,
//                                             4 not posted
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/messages.h"

namespace {

void report(const std::string& file, const std::string& text) {
  const std::string temporary = file + ".new";
  std::ofstream(temporary) << text;
  std::filesystem::rename(temporary, file);
}

[[noreturn]] void waitToBeEnded() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc == 4) {
    auto mutex = platform::NamedMutex::create(argv[2], false);
    if (mutex && mutex->wait(0) == platform::NamedMutex::WaitResult::Acquired) {
      report(argv[3], "acquired");
      waitToBeEnded();
    }
    report(argv[3], "refused");
    return 1;
  }
  if (mode == "window" && argc == 5) {
    auto window = platform::MessageWindow::create(argv[2], argv[3]);
    if (!window) return 2;
    report(argv[4], window->handle().id);
    waitToBeEnded();
  }
  if (mode == "post" && argc == 7) {
    auto window = platform::findWindow(argv[2], argv[3]);
    if (!window) return 3;
    return platform::postMessage(window, static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0)),
                                 std::strtoull(argv[5], nullptr, 0), std::strtoll(argv[6], nullptr, 0))
               ? 0
               : 4;
  }
  return 64;
}
