/*
 * Turns udev device events into device-interface notifications like those of Windows, and turns
 * termination signals into a notice the program can read. interfaceClassOf and deviceChangeOf
 * classify a device by its subsystem, device type, path and action. DeviceNotifications owns a
 * udev context and a monitor filtered to the subsystems of kClasses; takeEvents drains the
 * non-blocking monitor and keeps only arrivals and removals of registered classes.
 * SessionEndNotice uses a self-pipe: the signal handler writes a byte to the write end held in a
 * global atomic, and the owner reads the other end from its event loop. While that global is set,
 * a second open fails.
 */
#include "platform/device_events.h"

#include <fcntl.h>
#include <libudev.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "platform/files.h"

namespace platform {

namespace {

struct ClassMatch {
  DeviceInterfaceClass interfaceClass;
  const char* subsystem;
  const char* deviceType;  // nullptr: any
};

// This one table drives both the monitor's subsystem filter and the classification of each device
// received, so the two stay in step.
constexpr ClassMatch kClasses[] = {
    {DeviceInterfaceClass::UsbDevice, "usb", "usb_device"},
    {DeviceInterfaceClass::Disk, "block", "disk"},
    {DeviceInterfaceClass::Hid, "hid", nullptr},
    {DeviceInterfaceClass::NetworkAdapter, "net", nullptr},
};

constexpr std::string_view kVirtualDevices = "/devices/virtual/";

// The udev daemon leaves its control socket here while it runs.
constexpr const char* kUdevControl = "/run/udev/control";

}  // namespace

std::optional<DeviceInterfaceClass> interfaceClassOf(std::string_view subsystem, std::string_view deviceType,
                                                     std::string_view devicePath) {
  // The path is checked first, so "/devices/virtual/net/lo" is rejected before its "net" subsystem
  // is looked at.
  if (devicePath.substr(0, kVirtualDevices.size()) == kVirtualDevices) return std::nullopt;
  // The first matching entry wins. An entry whose deviceType is nullptr matches any type, so every
  // "hid" device counts.
  for (const ClassMatch& match : kClasses)
    if (subsystem == match.subsystem && (!match.deviceType || deviceType == match.deviceType))
      return match.interfaceClass;
  return std::nullopt;
}

std::optional<DeviceChange> deviceChangeOf(std::string_view action) {
  if (action == "add") return DeviceChange::Arrival;
  if (action == "remove") return DeviceChange::RemoveComplete;
  return std::nullopt;
}

// ---- device notifications ------------------------------------------------------------------------

struct DeviceNotifications::Monitor {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  std::set<DeviceInterfaceClass> registered;

  ~Monitor() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};

std::optional<DeviceNotifications> DeviceNotifications::open() {
  auto monitor = std::make_unique<Monitor>();
  monitor->context = udev_new();
  // On each early return the unique_ptr deletes the Monitor, and its destructor releases whatever
  // udev objects were created so far.
  if (!monitor->context) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return std::nullopt;
  }
  // Without its daemon udev sends nothing; the kernel's own events then carry the same facts.
  const char* source = ::access(kUdevControl, F_OK) == 0 ? "udev" : "kernel";
  monitor->monitor = udev_monitor_new_from_netlink(monitor->context, source);
  if (!monitor->monitor) {
    setLastError(ERROR_GEN_FAILURE);
    return std::nullopt;
  }
  for (const ClassMatch& match : kClasses)
    udev_monitor_filter_add_match_subsystem_devtype(monitor->monitor, match.subsystem, match.deviceType);
  if (udev_monitor_enable_receiving(monitor->monitor) != 0) {
    setLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  const int descriptor = udev_monitor_get_fd(monitor->monitor);
  const int flags = ::fcntl(descriptor, F_GETFL);
  // Non-blocking mode lets takeEvents' receive loop get null once the queue is empty instead of
  // waiting. If F_GETFL fails, the descriptor's flags are left unchanged.
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  setLastError(ERROR_SUCCESS);
  // The Monitor passes to the new object as a raw pointer. A moved-from object holds nullptr,
  // which every member checks before use.
  return DeviceNotifications(monitor.release());
}

DeviceNotifications::DeviceNotifications(DeviceNotifications&& other) noexcept
    : monitor_(std::exchange(other.monitor_, nullptr)) {}

DeviceNotifications& DeviceNotifications::operator=(DeviceNotifications&& other) noexcept {
  if (this != &other) {
    delete monitor_;
    monitor_ = std::exchange(other.monitor_, nullptr);
  }
  return *this;
}

DeviceNotifications::~DeviceNotifications() { delete monitor_; }

bool DeviceNotifications::registerInterfaceClass(DeviceInterfaceClass interfaceClass) {
  if (!monitor_) return false;
  // This is a set, so registering a class twice has no further effect.
  monitor_->registered.insert(interfaceClass);
  return true;
}

int DeviceNotifications::descriptor() const { return monitor_ ? udev_monitor_get_fd(monitor_->monitor) : -1; }

std::vector<DeviceEvent> DeviceNotifications::takeEvents() {
  std::vector<DeviceEvent> events;
  if (!monitor_) return events;
  // Everything queued is drained. Devices of other classes or actions are still received and
  // released, so they do not pile up in the queue.
  while (udev_device* device = udev_monitor_receive_device(monitor_->monitor)) {
    const char* action = udev_device_get_action(device);
    const char* subsystem = udev_device_get_subsystem(device);
    const char* type = udev_device_get_devtype(device);
    const char* path = udev_device_get_devpath(device);
    // A null string from udev becomes empty, so the lookups find no match instead of reading null.
    const auto change = deviceChangeOf(action ? action : "");
    const auto interfaceClass = interfaceClassOf(subsystem ? subsystem : "", type ? type : "", path ? path : "");
    if (change && interfaceClass && monitor_->registered.count(*interfaceClass))
      events.push_back({*change, *interfaceClass, path ? path : ""});
    udev_device_unref(device);
  }
  return events;
}

// ---- the end of the session ----------------------------------------------------------------------

namespace {

constexpr int kSessionEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
std::atomic<int> sessionEndWriteEnd{-1};

// The handler only loads an atomic and writes. errno is saved and restored because write may
// change it under the code the signal interrupted.
void onSessionEnd(int) {
  const int saved = errno;
  const int writeEnd = sessionEndWriteEnd.load();
  const char byte = 1;
  if (writeEnd >= 0) {
    [[maybe_unused]] ssize_t written = ::write(writeEnd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

std::optional<SessionEndNotice> SessionEndNotice::open() {
  int ends[2];
  // A write end that is already set means another notice is open. A failing pipe2 is reported with
  // the same error.
  if (sessionEndWriteEnd.load() >= 0 || ::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    setLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  // The write end is stored before the handlers are installed, so the first signal finds it.
  sessionEndWriteEnd = ends[1];
  struct sigaction action {};
  action.sa_handler = onSessionEnd;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, system calls that a signal interrupts resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int signalNumber : kSessionEndSignals) ::sigaction(signalNumber, &action, nullptr);
  setLastError(ERROR_SUCCESS);
  return SessionEndNotice(ends[0]);
}

SessionEndNotice::SessionEndNotice(SessionEndNotice&& other) noexcept : readEnd_(std::exchange(other.readEnd_, -1)) {}

SessionEndNotice::~SessionEndNotice() {
  if (readEnd_ < 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // Default handling is restored before the write end is cleared and closed, so no handler writes
  // to a descriptor after it is closed.
  for (int signalNumber : kSessionEndSignals) ::sigaction(signalNumber, &action, nullptr);
  const int writeEnd = sessionEndWriteEnd.exchange(-1);
  if (writeEnd >= 0) ::close(writeEnd);
  ::close(readEnd_);
}

bool SessionEndNotice::takeRequest() {
  bool asked = false;
  // Reading continues until the non-blocking pipe is empty, so several signals since the last call
  // count as one request.
  char bytes[16];
  while (readEnd_ >= 0 && ::read(readEnd_, bytes, sizeof bytes) > 0) asked = true;
  return asked;
}

}  // namespace platform
