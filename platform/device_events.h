#pragma once
// What the system tells a resident program's window besides posted messages: device interfaces
// arriving and leaving (RegisterDeviceNotification, WM_DEVICECHANGE), through the udev monitor, and
// the end of the user's session (a request to end the program, as Windows ends the session).
//
// Interface classes are told from udev's subsystem and device type:
//   USB devices       subsystem "usb", type "usb_device" (not its interfaces)
//   disks             subsystem "block", type "disk" (not its partitions)
//   HID devices       subsystem "hid"
//   network adapters  subsystem "net"
// Only hardware counts: devices the kernel makes up itself (below /devices/virtual: loop and RAM
// disks, bridges, tunnels and the virtual links of containers, which come and go by the hundred on
// a host that runs containers) belong to no class.
//
// Both kinds of notice are served from any event loop: wait until descriptor() is readable, then take
// what arrived (never blocks).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class DeviceInterfaceClass { UsbDevice, Disk, Hid, NetworkAdapter };
enum class DeviceChange { Arrival, RemoveComplete };  // DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE

struct DeviceEvent {
  DeviceChange change = DeviceChange::Arrival;
  DeviceInterfaceClass interfaceClass = DeviceInterfaceClass::UsbDevice;
  std::string devicePath;  // the device's path below /sys ("/devices/pci0000:00/...")
};

// The class of a udev device; nullopt for a device of no registered class (or a virtual one).
std::optional<DeviceInterfaceClass> interfaceClassOf(std::string_view subsystem, std::string_view deviceType,
                                                     std::string_view devicePath);
// The change a udev action stands for ("add", "remove"); nullopt for the others ("change", "bind"...).
std::optional<DeviceChange> deviceChangeOf(std::string_view action);

class DeviceNotifications {
 public:
  // Opens the system's device monitor: udev's when its daemon runs, else the kernel's own events.
  // nullopt when the host gives neither (lastError() says why).
  static std::optional<DeviceNotifications> open();

  DeviceNotifications(DeviceNotifications&& other) noexcept;
  DeviceNotifications& operator=(DeviceNotifications&& other) noexcept;
  DeviceNotifications(const DeviceNotifications&) = delete;
  DeviceNotifications& operator=(const DeviceNotifications&) = delete;
  ~DeviceNotifications();  // UnregisterDeviceNotification

  // RegisterDeviceNotification(DEVICE_NOTIFY_WINDOW_HANDLE) for one interface class; events of
  // classes not registered are never answered.
  bool registerInterfaceClass(DeviceInterfaceClass interfaceClass);

  int descriptor() const;
  // The arrivals and removals of registered classes that came since the last call, in order.
  std::vector<DeviceEvent> takeEvents();

 private:
  struct Monitor;
  explicit DeviceNotifications(Monitor* monitor) : monitor_(monitor) {}
  Monitor* monitor_ = nullptr;
};

// The end of the session for this program: SIGTERM (the session or the system ends), SIGHUP (its
// terminal went) and SIGINT (interrupted by hand) become a notice the program handles like the end
// of the Windows session, instead of dying where it stands. One per program.
class SessionEndNotice {
 public:
  // Installs the handlers; nullopt (lastError() set) when they cannot be installed.
  static std::optional<SessionEndNotice> open();

  SessionEndNotice(SessionEndNotice&& other) noexcept;
  SessionEndNotice& operator=(SessionEndNotice&&) = delete;
  SessionEndNotice(const SessionEndNotice&) = delete;
  SessionEndNotice& operator=(const SessionEndNotice&) = delete;
  ~SessionEndNotice();  // the signals' default handling comes back

  int descriptor() const { return readEnd_; }
  // True when an end was asked since the last call.
  bool takeRequest();

 private:
  SessionEndNotice(int readEnd) : readEnd_(readEnd) {}
  int readEnd_ = -1;
};

}  // namespace platform
