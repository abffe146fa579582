/*
 * Keeps Windows-style services in two places. Their configuration lives as keys under the services
 * key in HKEY_LOCAL_MACHINE. Their running state is shared by all programs of a prefix through
 * presence-lock files in the prefix's runtime folder. Drivers run in the program that registered a
 * factory for them. The loaded table, guarded by one mutex, moves each through Starting, Running
 * and Unloading. DeviceHandle counts the open devices, so a stopped driver is only let go when its
 * last handle closes. Deleting a running service only sets DeleteFlag, and the key is removed once
 * nothing holds its state lock.
 */
#include "platform/services.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/well_known_keys.h"
#include "platform/windows_path.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kServicesKey = keys::kServices;
// validServiceName also rejects an empty name and any name with a backslash or slash, as either
// would reach outside the service's own key.
constexpr size_t kLongestServiceName = 256;

std::string serviceKey(std::string_view name) { return std::string(kServicesKey) + "\\" + std::string(name); }

bool validServiceName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestServiceName && name.find_first_of("\\/") == std::string_view::npos;
}

// ---- what runs in this program -------------------------------------------------------------------

struct StateLock {
  // -1 when no lock is held; releaseStateLock sets it back.
  int descriptor = -1;
  fs::path file;
};

}  // namespace

// Shared between the table and every DeviceHandle, so it outlives its table entry while handles
// are open. openDevices and phase change only with the table locked.
struct LoadedDriver {
  std::string serviceName;  // lower case
  std::unique_ptr<ServiceDriver> driver;
  StateLock state;
  enum class Phase { Starting, Running, Unloading } phase = Phase::Starting;  // Unloading: stopped, device still open
  int openDevices = 0;
};

namespace {

// The mutex guards both maps. Factories are keyed like loaded entries, so names differing only in
// case are one service.
struct ServiceTable {
  std::mutex mutex;
  std::map<std::string, ServiceDriverFactory> factories;        // by lower-case service name
  std::map<std::string, std::shared_ptr<LoadedDriver>> loaded;  // by lower-case service name
};

ServiceTable& serviceTable() {
  static ServiceTable table;
  return table;
}

// ---- the state files that other programs read ----------------------------------------------------

std::optional<fs::path> stateFile(std::string_view name) {
  auto folder = prefixRuntimeFolder();
  if (!folder) return std::nullopt;
  fs::path services = *folder / "services";
  // The folder is made once with owner-only access; an existing folder is fine. Any other mkdir
  // failure, or a prefix without a runtime folder, gives nullopt.
  if (::mkdir(services.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // The name is lowered first, so "Foo" and "foo" share one lock file, "<name>.running".
  return services / (runtimeObjectFileName(asciiLowered(name)) + ".running");
}

// Held by the host program while the service runs; nullopt when another program holds it.
std::optional<StateLock> takeStateLock(std::string_view name) {
  auto file = stateFile(name);
  if (!file) return std::nullopt;
  auto descriptor = takePresenceLock(*file);
  if (!descriptor) return std::nullopt;
  return StateLock{*descriptor, *file};
}

void releaseStateLock(StateLock& lock) {
  releasePresenceLock(lock.descriptor, lock.file);
  lock.descriptor = -1;
}

// Running or starting, in this program or another: the host holds the state lock from the start on.
bool isRunning(std::string_view name) {
  // True for a service this program is still starting, since startService takes the lock before
  // the driver starts.
  auto file = stateFile(name);
  return file && presenceLockHeld(*file);
}

// Call with the table locked.
std::shared_ptr<LoadedDriver> runningHere(std::string_view name) {
  // Only a Running entry is returned: Starting and Unloading drivers take no devices and no stop.
  auto& loaded = serviceTable().loaded;
  auto found = loaded.find(asciiLowered(name));
  return found != loaded.end() && found->second->phase == LoadedDriver::Phase::Running ? found->second : nullptr;
}

// ---- the registry side ---------------------------------------------------------------------------

struct ServiceKeyValues {
  uint32_t type = 0, start = 0;
  bool markedForDelete = false;
};

// The service's Type and Start; nullopt when the name is no service. A service deleted while it ran
// whose host has stopped it since (or ended) is removed here, finishing its deletion.
std::optional<ServiceKeyValues> readService(std::string_view name) {
  // Both Type and Start must be DWORDs for the name to count as a service.
  if (!validServiceName(name)) return std::nullopt;
  const std::string key = serviceKey(name);
  auto type = RegReadDword(HKEY_LOCAL_MACHINE, key, "Type");
  auto start = RegReadDword(HKEY_LOCAL_MACHINE, key, "Start");
  if (!type || !start) return std::nullopt;
  ServiceKeyValues values{*type, *start, RegReadDword(HKEY_LOCAL_MACHINE, key, "DeleteFlag").value_or(0) != 0};
  // Any caller that reads a service can thus finish a deferred deletion, and that caller then sees
  // no service.
  if (values.markedForDelete && !isRunning(name)) {
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, key);
    return std::nullopt;
  }
  return values;
}

// Empty strings are dropped, and a last string without its zero is kept: "a\0\0b\0\0" gives {"a",
// "b"}, "a\0b" gives {"a", "b"}.
std::vector<std::string> splitMultiString(const std::vector<uint8_t>& data) {
  std::vector<std::string> items;
  std::string current;
  for (uint8_t byte : data) {
    if (byte != 0) {
      current += static_cast<char>(byte);
    } else if (!current.empty()) {
      items.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) items.push_back(std::move(current));
  return items;
}

bool validServiceType(uint32_t type) {
  // The interactive bit is allowed only with the two Win32 types. Driver types must match exactly,
  // so SERVICE_KERNEL_DRIVER with the interactive bit is refused.
  const uint32_t base = type & ~SERVICE_INTERACTIVE_PROCESS;
  const bool win32 = base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
  const bool driver = type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER;
  return win32 || driver;
}

long setString(HKEY key, const char* name, const std::string& value, uint32_t type = REG_SZ) {
  // The size includes the terminating zero.
  return RegSetValueEx(key, name, type, value.c_str(), value.size() + 1);
}

long setDword(HKEY key, const char* name, uint32_t value) {
  return RegSetValueEx(key, name, REG_DWORD, &value, sizeof value);
}

long writeServiceKey(std::string_view name, const ServiceConfig& config) {
  RegistryBatch batch;
  HKEY key = nullptr;
  long result = RegCreateKeyEx(HKEY_LOCAL_MACHINE, serviceKey(name), KEY_ALL_ACCESS, &key);
  if (result != ERROR_SUCCESS) return result;
  const bool win32 = (config.serviceType & SERVICE_WIN32) != 0;
  // The braced list evaluates its elements left to right, so every value is tried even after one
  // fails. Empty strings write nothing, and only Win32 services get ObjectName.
  long results[] = {
      setDword(key, "Type", config.serviceType),
      setDword(key, "Start", config.startType),
      setDword(key, "ErrorControl", config.errorControl),
      config.binaryPath.empty() ? ERROR_SUCCESS : setString(key, "ImagePath", config.binaryPath, REG_EXPAND_SZ),
      config.displayName.empty() ? ERROR_SUCCESS : setString(key, "DisplayName", config.displayName),
      config.loadOrderGroup.empty() ? ERROR_SUCCESS : setString(key, "Group", config.loadOrderGroup),
      win32 ? setString(key, "ObjectName", "LocalSystem") : ERROR_SUCCESS,
  };
  if (!config.dependencies.empty()) {
    std::string multi;
    // A double-zero-terminated list: {"a", "b"} gives "a\0b\0\0", 5 bytes.
    for (const auto& dependency : config.dependencies) multi += dependency + '\0';
    multi += '\0';
    result = RegSetValueEx(key, "DependOnService", REG_MULTI_SZ, multi.data(), multi.size());
  }
  RegCloseKey(key);
  // A failed value from the list overrides the DependOnService result; among several, the last one
  // wins.
  for (long each : results)
    if (each != ERROR_SUCCESS) result = each;
  // The batch is committed whatever the values did. Its error is returned only when every value
  // was set.
  const long saved = batch.Commit();
  return result != ERROR_SUCCESS ? result : saved;
}

}  // namespace

// ---- configuration -------------------------------------------------------------------------------

long enumServices(uint32_t serviceTypes, uint32_t states, std::vector<ServiceStatusEntry>* services) {
  // services is cleared only after the arguments pass, so on ERROR_INVALID_PARAMETER it keeps what
  // it held.
  if (!services || (states & SERVICE_STATE_ALL) == 0 || (serviceTypes & SERVICE_TYPE_ALL) == 0)
    return ERROR_INVALID_PARAMETER;
  services->clear();
  HKEY key = nullptr;
  long result = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServicesKey, KEY_READ, &key);
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // a machine without services
  if (result != ERROR_SUCCESS) return result;
  std::vector<std::string> names;
  std::string name;
  // All names are gathered and the key closed before readService runs, since readService may
  // delete a service key during the walk.
  for (uint32_t index = 0; RegEnumKeyEx(key, index, &name) == ERROR_SUCCESS; ++index) names.push_back(name);
  RegCloseKey(key);

  for (const auto& each : names) {
    auto values = readService(each);
    if (!values || (values->type & serviceTypes) == 0) continue;
    const bool running = isRunning(each);
    // Services running in any program of the prefix count as active.
    if (!(states & (running ? SERVICE_ACTIVE : SERVICE_INACTIVE))) continue;
    auto displayName = RegReadString(HKEY_LOCAL_MACHINE, serviceKey(each), "DisplayName");
    // A missing or empty DisplayName shows the service name.
    services->push_back({each, displayName && !displayName->empty() ? *displayName : each, values->type, values->start,
                         running ? SERVICE_RUNNING : SERVICE_STOPPED});
  }
  return ERROR_SUCCESS;
}

// config may be null, which makes this only a check that the service exists.
long queryServiceConfig(std::string_view name, ServiceConfig* config) {
  auto values = readService(name);
  if (!values) return ERROR_SERVICE_DOES_NOT_EXIST;
  const std::string key = serviceKey(name);
  ServiceConfig result;
  result.serviceType = values->type;
  result.startType = values->start;
  result.errorControl = RegReadDword(HKEY_LOCAL_MACHINE, key, "ErrorControl").value_or(SERVICE_ERROR_NORMAL);
  result.binaryPath = RegReadString(HKEY_LOCAL_MACHINE, key, "ImagePath").value_or("");
  result.loadOrderGroup = RegReadString(HKEY_LOCAL_MACHINE, key, "Group").value_or("");
  // Unlike enumServices, an empty DisplayName is returned as it is; only a missing one falls back
  // to the name.
  result.displayName = RegReadString(HKEY_LOCAL_MACHINE, key, "DisplayName").value_or(std::string(name));
  HKEY handle = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, KEY_QUERY_VALUE, &handle) == ERROR_SUCCESS) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (RegQueryValueEx(handle, "DependOnService", &type, &data) == ERROR_SUCCESS && type == REG_MULTI_SZ)
      result.dependencies = splitMultiString(data);
    RegCloseKey(handle);
  }
  if (config) *config = std::move(result);
  return ERROR_SUCCESS;
}

long queryServiceState(std::string_view name, uint32_t* currentState) {
  if (!readService(name)) return ERROR_SERVICE_DOES_NOT_EXIST;
  // The lock file gives running or stopped. A driver of this program that is still starting or
  // already unloading refines that to a pending state.
  uint32_t state = isRunning(name) ? SERVICE_RUNNING : SERVICE_STOPPED;
  {
    std::lock_guard lock(serviceTable().mutex);
    auto found = serviceTable().loaded.find(asciiLowered(name));
    if (found != serviceTable().loaded.end()) {
      if (found->second->phase == LoadedDriver::Phase::Starting) state = SERVICE_START_PENDING;
      if (found->second->phase == LoadedDriver::Phase::Unloading) state = SERVICE_STOP_PENDING;
    }
  }
  if (currentState) *currentState = state;
  return ERROR_SUCCESS;
}

long changeServiceStartType(std::string_view name, uint32_t startType) {
  // Only these three start types can be set here; boot and system start are refused.
  if (startType != SERVICE_AUTO_START && startType != SERVICE_DEMAND_START && startType != SERVICE_DISABLED)
    return ERROR_INVALID_PARAMETER;
  auto values = readService(name);
  if (!values) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (values->markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
  return RegWriteDword(HKEY_LOCAL_MACHINE, serviceKey(name), "Start", startType);
}

long createService(std::string_view name, const ServiceConfig& config) {
  if (!validServiceName(name)) return ERROR_INVALID_NAME;
  const bool driver = (config.serviceType & SERVICE_DRIVER) != 0;
  // A start type below SERVICE_AUTO_START (boot or system start) is allowed for drivers only.
  if (!validServiceType(config.serviceType) || config.startType > SERVICE_DISABLED ||
      config.errorControl > SERVICE_ERROR_CRITICAL || (!driver && config.startType < SERVICE_AUTO_START))
    return ERROR_INVALID_PARAMETER;
  if (auto existing = readService(name))
    return existing->markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
  return writeServiceKey(name, config);
}

long deleteService(std::string_view name) {
  auto values = readService(name);
  if (!values) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (values->markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
  // A running service is only flagged; stopService or a later readService removes the key once its
  // state lock is free.
  if (isRunning(name)) return RegWriteDword(HKEY_LOCAL_MACHINE, serviceKey(name), "DeleteFlag", 1);
  return RegDeleteKeyTree(HKEY_LOCAL_MACHINE, serviceKey(name));
}

// ---- running -------------------------------------------------------------------------------------

void registerServiceDriver(std::string_view serviceName, ServiceDriverFactory factory) {
  std::lock_guard lock(serviceTable().mutex);
  // An empty factory unregisters the name.
  if (factory)
    serviceTable().factories[asciiLowered(serviceName)] = std::move(factory);
  else
    serviceTable().factories.erase(asciiLowered(serviceName));
}

long startService(std::string_view name) {
  auto values = readService(name);
  if (!values) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (values->markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (values->start == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;

  auto& table = serviceTable();
  const std::string key = asciiLowered(name);
  ServiceDriverFactory factory;
  auto loaded = std::make_shared<LoadedDriver>();
  {
    std::lock_guard lock(table.mutex);
    // Any entry blocks a new start, so a driver still unloading behind open devices cannot be
    // started twice.
    if (table.loaded.count(key)) return ERROR_SERVICE_ALREADY_RUNNING;  // starting, running, or unloading
    auto found = table.factories.find(key);
    if (found == table.factories.end()) return ERROR_FILE_NOT_FOUND;
    // The factory is copied so it can be called unlocked even if the name is registered again
    // meanwhile.
    factory = found->second;
    // Taken with the table locked and before the entry is added: other programs see the service
    // running while it starts, and a second start here fails.
    auto state = takeStateLock(name);
    if (!state) return ERROR_SERVICE_ALREADY_RUNNING;  // another program of the prefix hosts it
    loaded->serviceName = key;
    loaded->state = *state;
    table.loaded[key] = loaded;
  }
  // The driver starts without the table locked, so it may use the service manager itself.
  std::unique_ptr<ServiceDriver> driver = factory();
  // A factory that gives no driver counts as ERROR_FILE_NOT_FOUND, and the entry is undone like a
  // failed start.
  const long result = driver ? driver->start() : ERROR_FILE_NOT_FOUND;
  std::lock_guard lock(table.mutex);
  if (result != ERROR_SUCCESS) {
    releaseStateLock(loaded->state);
    table.loaded.erase(key);
    return result;
  }
  loaded->driver = std::move(driver);
  loaded->phase = LoadedDriver::Phase::Running;
  return ERROR_SUCCESS;
}

// Only a driver running in this program can be stopped. A service hosted elsewhere, or one here
// that is still starting, gives ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
long stopService(std::string_view name) {
  auto values = readService(name);
  if (!values) return ERROR_SERVICE_DOES_NOT_EXIST;
  std::unique_ptr<ServiceDriver> unload;
  {
    auto& table = serviceTable();
    std::lock_guard lock(table.mutex);
    auto loaded = runningHere(name);
    if (!loaded) return isRunning(name) ? ERROR_SERVICE_CANNOT_ACCEPT_CTRL : ERROR_SERVICE_NOT_ACTIVE;
    loaded->phase = LoadedDriver::Phase::Unloading;
    // The state lock goes at once, so other programs see the service stopped even while open
    // devices keep its driver loaded.
    releaseStateLock(loaded->state);
    // With devices still open the entry stays in Unloading, and the last DeviceHandle::close calls
    // stop instead.
    if (loaded->openDevices == 0) {
      unload = std::move(loaded->driver);
      table.loaded.erase(loaded->serviceName);
    }
  }
  // stop runs without the table locked, so the driver may use the service manager. A key flagged
  // for deletion is removed afterwards.
  if (unload) unload->stop();
  if (values->markedForDelete) RegDeleteKeyTree(HKEY_LOCAL_MACHINE, serviceKey(name));
  return ERROR_SUCCESS;
}

// ---- devices -------------------------------------------------------------------------------------

std::optional<DeviceHandle> openDevice(std::string_view path) {
  // Device paths are "\\.\name", with name the service name in any case; "\\.\" alone is an
  // invalid name.
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (path.substr(0, kDevicePrefix.size()) != kDevicePrefix || path.size() == kDevicePrefix.size()) {
    setLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  std::lock_guard lock(serviceTable().mutex);
  auto loaded = runningHere(path.substr(kDevicePrefix.size()));
  if (!loaded) {
    setLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  ++loaded->openDevices;
  DeviceHandle handle;
  handle.driver_ = std::move(loaded);
  // The last error is set on success too, so callers can always read it.
  setLastError(ERROR_SUCCESS);
  return handle;
}

DeviceHandle::~DeviceHandle() { close(); }

// The moved-from handle is left empty, so its destructor releases nothing.
DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept : driver_(std::move(other.driver_)) {}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
  if (this != &other) {
    close();
    driver_ = std::move(other.driver_);
  }
  return *this;
}

// Closing an empty or moved-from handle does nothing.
void DeviceHandle::close() {
  if (!driver_) return;
  std::unique_ptr<ServiceDriver> unload;
  {
    auto& table = serviceTable();
    std::lock_guard lock(table.mutex);
    // The last handle of a stopped service lets its driver go.
    if (--driver_->openDevices == 0 && driver_->phase == LoadedDriver::Phase::Unloading) {
      unload = std::move(driver_->driver);
      auto found = table.loaded.find(driver_->serviceName);
      if (found != table.loaded.end() && found->second == driver_) table.loaded.erase(found);
    }
  }
  driver_.reset();
  // Our reference is dropped first, and stop runs without the table locked.
  if (unload) unload->stop();
}

long DeviceHandle::ioControl(uint32_t code, const std::vector<uint8_t>& input, std::vector<uint8_t>* output,
                             size_t outputCapacity) {
  // Also refused for a handle whose driver was already let go.
  if (!driver_ || !driver_->driver) return ERROR_INVALID_HANDLE;
  std::vector<uint8_t> answer;
  long result = driver_->driver->deviceControl(code, input, &answer, outputCapacity);
  // An answer longer than outputCapacity is cut to it: a 10-byte answer with capacity 4 returns 4
  // bytes and ERROR_MORE_DATA, unless the driver itself reported an error.
  if (answer.size() > outputCapacity) {
    answer.resize(outputCapacity);
    if (result == ERROR_SUCCESS) result = ERROR_MORE_DATA;
  }
  if (output) *output = std::move(answer);
  return result;
}

}  // namespace platform
