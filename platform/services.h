#pragma once
// The service control manager of the machine, with the meaning and error codes of the Win32 calls.
//
// Configuration is where Windows keeps it: a service is a key
// HKLM\System\CurrentControlSet\Services\<name> with the DWORD values Type and Start (keys without
// them are not services), and DisplayName, ImagePath, ErrorControl, Group, DependOnService beside them.
// A service deleted while it runs keeps its key with DeleteFlag = 1 until it stops, as on Windows.
//
// Running: nothing runs by itself here. A service runs when a program of the suite starts it and a
// driver is registered for its name in that program (registerServiceDriver): the driver lives in
// that program, which holds a lock file services/<name>.running in the prefix's runtime folder
// (platform/messages.h) for as long as the service runs. Every program therefore sees the service
// running, and sees it stopped as soon as it is stopped or its host program ends, however it ends.
// Only the host program can stop it or open its device; other programs get
// ERROR_SERVICE_CANNOT_ACCEPT_CTRL and ERROR_FILE_NOT_FOUND. Starting a service whose name has no
// registered driver fails with ERROR_FILE_NOT_FOUND (2), what Windows answers when the service's
// image cannot be found. Win32 services (Type 0x10, 0x20, ...) are listed and configured; with no
// driver registered for them they stay stopped.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace platform {

constexpr uint32_t SERVICE_KERNEL_DRIVER = 0x1, SERVICE_FILE_SYSTEM_DRIVER = 0x2, SERVICE_DRIVER = 0xB,
                   SERVICE_WIN32_OWN_PROCESS = 0x10, SERVICE_WIN32_SHARE_PROCESS = 0x20, SERVICE_WIN32 = 0x30,
                   SERVICE_INTERACTIVE_PROCESS = 0x100, SERVICE_TYPE_ALL = 0x3FF;
constexpr uint32_t SERVICE_BOOT_START = 0, SERVICE_SYSTEM_START = 1, SERVICE_AUTO_START = 2, SERVICE_DEMAND_START = 3,
                   SERVICE_DISABLED = 4;
constexpr uint32_t SERVICE_ERROR_IGNORE = 0, SERVICE_ERROR_NORMAL = 1, SERVICE_ERROR_SEVERE = 2,
                   SERVICE_ERROR_CRITICAL = 3;
constexpr uint32_t SERVICE_STOPPED = 1, SERVICE_START_PENDING = 2, SERVICE_STOP_PENDING = 3, SERVICE_RUNNING = 4;
// State filters of enumServices.
constexpr uint32_t SERVICE_ACTIVE = 1, SERVICE_INACTIVE = 2, SERVICE_STATE_ALL = 3;

struct ServiceStatusEntry {  // ENUM_SERVICE_STATUS
  std::string name;
  std::string displayName;  // the name itself when the key has no DisplayName
  uint32_t serviceType = 0;
  uint32_t startType = 0;
  uint32_t currentState = SERVICE_STOPPED;
};

struct ServiceConfig {  // QUERY_SERVICE_CONFIG
  uint32_t serviceType = SERVICE_KERNEL_DRIVER;
  uint32_t startType = SERVICE_DEMAND_START;
  uint32_t errorControl = SERVICE_ERROR_NORMAL;
  std::string binaryPath;  // ImagePath, unexpanded
  std::string loadOrderGroup;
  std::vector<std::string> dependencies;
  std::string displayName;
};

// EnumServicesStatusEx: the services whose Type has a bit of serviceTypes and whose state is in
// states, in the registry's order (names without regard to case).
long enumServices(uint32_t serviceTypes, uint32_t states, std::vector<ServiceStatusEntry>* services);
// QueryServiceConfig. ERROR_SERVICE_DOES_NOT_EXIST when there is no such service.
long queryServiceConfig(std::string_view name, ServiceConfig* config);
// QueryServiceStatus: SERVICE_RUNNING or SERVICE_STOPPED; the host program also sees
// SERVICE_START_PENDING while its driver starts and SERVICE_STOP_PENDING while a stopped driver's
// device is still open.
long queryServiceState(std::string_view name, uint32_t* currentState);
// ChangeServiceConfig with only the start type changed: 2, 3 and 4 are accepted, any other value
// gives ERROR_INVALID_PARAMETER; the rest of the configuration stays as it is.
long changeServiceStartType(std::string_view name, uint32_t startType);

// CreateService: ERROR_SERVICE_EXISTS when the name is taken (ERROR_SERVICE_MARKED_FOR_DELETE while a
// deleted one still runs), ERROR_INVALID_NAME for an empty name, one over 256 characters or one with
// "\" or "/", ERROR_INVALID_PARAMETER for an unknown type, start type or error control, or a boot or
// system start for other than a driver.
long createService(std::string_view name, const ServiceConfig& config);
// DeleteService: removes the key at once, or marks it (DeleteFlag) while the service runs, so it goes
// when it stops. ERROR_SERVICE_MARKED_FOR_DELETE when already marked.
long deleteService(std::string_view name);
// StartService: ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED (start type 4),
// ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_FILE_NOT_FOUND (no driver registered for the name), or the
// error the driver's start reported.
long startService(std::string_view name);
// ControlService(SERVICE_CONTROL_STOP): ERROR_SERVICE_NOT_ACTIVE when it is not running,
// ERROR_SERVICE_CANNOT_ACCEPT_CTRL when another program hosts it. The driver is unloaded once its
// device is no longer open (a handle opened before the stop keeps working until it is closed).
long stopService(std::string_view name);

// ---------------------------------------------------------------------------------------------------
// Drivers: what runs when a service starts.

class ServiceDriver {
 public:
  virtual ~ServiceDriver() = default;
  // DriverEntry: ERROR_SUCCESS, or the Win32 error that startService reports (the driver is then
  // dropped without stop()).
  virtual long start() = 0;
  // Unload: called once, after the service stopped and its device was closed.
  virtual void stop() = 0;
  // DeviceIoControl on the driver's device: ERROR_SUCCESS with *output holding the bytes returned
  // (at most outputCapacity), or an error. Called on the caller's thread.
  virtual long deviceControl(uint32_t code, const std::vector<uint8_t>& input, std::vector<uint8_t>* output,
                             size_t outputCapacity) {
    return ERROR_INVALID_FUNCTION;
  }
};

using ServiceDriverFactory = std::function<std::unique_ptr<ServiceDriver>()>;

// Makes startService(serviceName) run a new driver from the factory (in this program); replaces an
// earlier registration of the name (without regard to case). An empty factory removes it.
void registerServiceDriver(std::string_view serviceName, ServiceDriverFactory factory);

struct LoadedDriver;

// The device of a running driver of this program: "\\.\<service name>" (CreateFile on a device).
class DeviceHandle {
 public:
  DeviceHandle() = default;
  ~DeviceHandle();
  DeviceHandle(DeviceHandle&& other) noexcept;
  DeviceHandle& operator=(DeviceHandle&& other) noexcept;
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  bool valid() const { return driver_ != nullptr; }
  // DeviceIoControl: ERROR_INVALID_HANDLE on a closed handle, else the driver's answer.
  long ioControl(uint32_t code, const std::vector<uint8_t>& input, std::vector<uint8_t>* output, size_t outputCapacity);
  void close();

 private:
  friend std::optional<DeviceHandle> openDevice(std::string_view path);
  std::shared_ptr<LoadedDriver> driver_;
};

// nullopt with lastError() ERROR_FILE_NOT_FOUND when no driver of that name runs in this program,
// ERROR_INVALID_NAME when the path is not of the form "\\.\name".
std::optional<DeviceHandle> openDevice(std::string_view path);

}  // namespace platform
