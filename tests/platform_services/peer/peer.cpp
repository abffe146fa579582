// Another program for the service tests. It reports through a file that it writes whole.
//   peer state <service> <report file>   reports the service's state (or the error) as a number
//   peer stop <service> <report file>    reports the result of stopping it
//   peer host <service> <report file>    starts it with a driver of its own, reports the result and,
//                                         when it started, waits to be ended
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/services.h"

namespace {

void report(const std::string& file, long value) {
  const std::string temporary = file + ".new";
  std::ofstream(temporary) << value;
  std::filesystem::rename(temporary, file);
}

class IdleDriver : public platform::ServiceDriver {
 public:
  long start() override { return 0; }
  void stop() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const std::string mode = argv[1], service = argv[2], file = argv[3];
  if (mode == "state") {
    uint32_t state = 0;
    const long error = platform::queryServiceState(service, &state);
    report(file, error ? error : static_cast<long>(state));
  } else if (mode == "stop") {
    report(file, platform::stopService(service));
  } else if (mode == "host") {
    platform::registerServiceDriver(service, [] { return std::make_unique<IdleDriver>(); });
    const long error = platform::startService(service);
    report(file, error);
    while (error == 0) std::this_thread::sleep_for(std::chrono::seconds(60));
  } else {
    return 64;
  }
  return 0;
}
