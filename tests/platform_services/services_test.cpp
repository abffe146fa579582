/*
 * Tests the service manager against a fresh temporary prefix, where services are keys under the
 * Services path of HKEY_LOCAL_MACHINE. Each test gets a shared DriverLog, and SetUp registers a
 * factory for "eFilter" that builds a RecordingDriver around that log. Starting, stopping and
 * device calls can then be checked through the log. A second program, run through peer(), shows
 * what another process sees of the same service. TearDown removes the factory after each test.
 */
#include "platform/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/temporary_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// The trailing backslash lets a service name be appended directly to form its key path.
constexpr const char* kServices = "System\\CurrentControlSet\\Services\\";
// The only control code RecordingDriver answers; any other gets ERROR_INVALID_FUNCTION.
constexpr uint32_t kEchoCode = 0x8D000000;

// A driver that writes down what happens to it and echoes its one control code.
struct DriverLog {
  // Every driver built during a test appends here, so restarts add to one list, as in "start",
  // "stop", "start", "stop".
  std::vector<std::string> events;
  // Returned by start(); a test sets a failure code here before startService to make the start
  // fail.
  long startResult = ERROR_SUCCESS;
  // Filled by start() with the state it sees, which the tests expect to be SERVICE_START_PENDING.
  uint32_t stateDuringStart = 0;
};

class RecordingDriver : public ServiceDriver {
 public:
  explicit RecordingDriver(std::shared_ptr<DriverLog> log) : log_(std::move(log)) {}
  long start() override {
    log_->events.push_back("start");
    // The returned error is ignored; only the state written into the log is checked.
    queryServiceState("eFilter", &log_->stateDuringStart);  // a driver may use the service manager
    return log_->startResult;
  }
  void stop() override { log_->events.push_back("stop"); }
  // The size limit in the last argument is not used here, yet a five-byte echo with a limit of 4
  // is expected to come back as four bytes with ERROR_MORE_DATA, so the device layer does the
  // cutting.
  long deviceControl(uint32_t code, const std::vector<uint8_t>& input, std::vector<uint8_t>* output, size_t) override {
    if (code != kEchoCode) return ERROR_INVALID_FUNCTION;
    *output = input;
    return ERROR_SUCCESS;
  }

 private:
  std::shared_ptr<DriverLog> log_;
};

// A demand-start kernel driver, so startService accepts it (a disabled one gets
// ERROR_SERVICE_DISABLED).
ServiceConfig filterConfig() {
  ServiceConfig config;
  config.serviceType = SERVICE_KERNEL_DRIVER;
  config.startType = SERVICE_DEMAND_START;
  config.errorControl = SERVICE_ERROR_NORMAL;
  config.binaryPath = "C:\\Program Files\\Teskarun\\eFilter.sys";
  config.displayName = "Teskar virus filter";
  return config;
}

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda copies the shared_ptr, so each driver made for "eFilter" shares the fixture's
    // log, even one made after a stop and restart.
    registerServiceDriver("eFilter", [log = log_] { return std::make_unique<RecordingDriver>(log); });
  }
  // Without this the factory stays registered for "eFilter" after the test ends.
  void TearDown() override { registerServiceDriver("eFilter", nullptr); }

  // A failing ASSERT here returns only from this helper, and the calling test goes on.
  static void writeService(const std::string& name, uint32_t type, uint32_t start, const char* displayName = nullptr) {
    ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, kServices + name, "Type", type), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, kServices + name, "Start", start), ERROR_SUCCESS);
    if (displayName) {
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kServices + name, "DisplayName", displayName), ERROR_SUCCESS);
    }
  }

  // The name is streamed with a failure so the message shows which service could not be queried.
  uint32_t state(const std::string& name) {
    uint32_t current = 0;
    EXPECT_EQ(queryServiceState(name, &current), ERROR_SUCCESS) << name;
    return current;
  }

  // What another program of the machine answers.
  long peer(const std::string& mode, const std::string& name) {
    // The counter gives each run its own report file, so an old answer is never read. The peer
    // writes a ".new" file and renames it, so the file is whole once the peer has exited.
    const fs::path report = reports_ / (mode + std::to_string(++peerRuns_));
    auto process =
        testsupport::startPeer(SERVICES_PEER, mode + " " + name + " " + testsupport::quoted(report.string()));
    EXPECT_EQ(testsupport::exitCodeOf(process), 0u);
    return std::stol(testsupport::readFile(report));
  }

  // A fresh prefix per test keeps service keys from one test out of the next.
  testsupport::TemporaryPrefix prefix_;
  testsupport::ScratchFolder reports_;
  std::shared_ptr<DriverLog> log_ = std::make_shared<DriverLog>();
  int peerRuns_ = 0;
};

TEST_F(ServicesTest, ListsWin32ServicesOfEveryKindWithTheirSettings) {
  writeService("TestOwn", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, "Own process service");
  writeService("TestShared", SERVICE_WIN32_SHARE_PROCESS, SERVICE_DISABLED);
  writeService("TestInteractive", SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_DEMAND_START);
  writeService("TestDriver", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START);
  // A key with only a Parameters subkey and no Type value must not be listed as a service.
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, std::string(kServices) + "NotAService\\Parameters", "x", "y"),
            ERROR_SUCCESS);

  std::vector<ServiceStatusEntry> services;
  // SERVICE_STATE_ALL lists stopped services too; every service here is stopped.
  ASSERT_EQ(enumServices(SERVICE_WIN32, SERVICE_STATE_ALL, &services), ERROR_SUCCESS);
  auto find = [&](const std::string& name) {
    return std::find_if(services.begin(), services.end(), [&](const auto& s) { return s.name == name; });
  };
  ASSERT_NE(find("TestOwn"), services.end());
  EXPECT_EQ(find("TestOwn")->displayName, "Own process service");
  EXPECT_EQ(find("TestOwn")->startType, SERVICE_AUTO_START);
  EXPECT_EQ(find("TestOwn")->currentState, SERVICE_STOPPED);
  ASSERT_NE(find("TestShared"), services.end());
  EXPECT_EQ(find("TestShared")->displayName, "TestShared");  // no DisplayName: the name
  EXPECT_EQ(find("TestShared")->startType, SERVICE_DISABLED);
  ASSERT_NE(find("TestInteractive"), services.end());
  // 0x110 is the two flags written for TestInteractive combined, so the type is reported whole,
  // not just its Win32 part.
  EXPECT_EQ(find("TestInteractive")->serviceType, 0x110u);
  EXPECT_EQ(find("TestDriver"), services.end());
  EXPECT_EQ(find("NotAService"), services.end());
  for (const auto& service : services) EXPECT_NE(service.serviceType & SERVICE_WIN32, 0u) << service.name;

  // The same vector is refilled, and find captures it by reference, so the checks below search the
  // driver listing.
  ASSERT_EQ(enumServices(SERVICE_DRIVER, SERVICE_STATE_ALL, &services), ERROR_SUCCESS);
  EXPECT_NE(find("TestDriver"), services.end());
  EXPECT_EQ(find("TestOwn"), services.end());
  ASSERT_EQ(enumServices(SERVICE_WIN32, SERVICE_ACTIVE, &services), ERROR_SUCCESS);
  // A fresh prefix has nothing running, so the active listing of Win32 services is empty.
  EXPECT_TRUE(services.empty());  // nothing runs on a fresh machine
}

TEST_F(ServicesTest, StartTypesChangeInTheHiveAndReadBack) {
  writeService("wuauserv", SERVICE_WIN32_SHARE_PROCESS, SERVICE_AUTO_START, "Automatic Updates");
  struct Case {
    uint32_t requested;
    long result;
    uint32_t after;
  } cases[] = {
      {SERVICE_DISABLED, ERROR_SUCCESS, 4},
      {SERVICE_DEMAND_START, ERROR_SUCCESS, 3},
      {SERVICE_AUTO_START, ERROR_SUCCESS, 2},
      {SERVICE_BOOT_START, ERROR_INVALID_PARAMETER, 2},
      {SERVICE_SYSTEM_START, ERROR_INVALID_PARAMETER, 2},
      {5, ERROR_INVALID_PARAMETER, 2},
      {0xFFFFFFFF, ERROR_INVALID_PARAMETER, 2},
      {SERVICE_DISABLED, ERROR_SUCCESS, 4},
  };
  for (const auto& c : cases) {
    // The upper-case name must still find "wuauserv", so names are matched without regard to case.
    EXPECT_EQ(changeServiceStartType("WUAUSERV", c.requested), c.result) << c.requested;
    ServiceConfig config;
    ASSERT_EQ(queryServiceConfig("wuauserv", &config), ERROR_SUCCESS);
    // Rejected values leave the last accepted one. After BOOT_START fails, the value stays 2 from
    // the AUTO_START row before it.
    EXPECT_EQ(config.startType, c.after) << c.requested;
    EXPECT_EQ(config.displayName, "Automatic Updates");
  }
  // The hive file itself holds the change.
  const std::string hive = testsupport::readFile(prefix_.root() / "system.reg");
  // The key's path appears in the .reg text with each backslash doubled.
  const size_t key = hive.find("[System\\\\CurrentControlSet\\\\Services\\\\wuauserv]");
  ASSERT_NE(key, std::string::npos);
  // The block runs to the next line that begins a key. If no key follows, find gives npos, and
  // substr takes the rest of the text.
  const std::string block = hive.substr(key, hive.find("\n[", key + 1) - key);
  EXPECT_NE(block.find("\"Start\"=dword:00000004"), std::string::npos) << block;

  EXPECT_EQ(changeServiceStartType("NoSuchService", SERVICE_DISABLED), ERROR_SERVICE_DOES_NOT_EXIST);
  // A missing service is reported even when no output is given.
  EXPECT_EQ(queryServiceConfig("NoSuchService", nullptr), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServicesTest, DriverServiceIsCreatedStartedStoppedAndDeleted) {
  ASSERT_EQ(createService("eFilter", filterConfig()), ERROR_SUCCESS);
  // The name differs only in case, so it counts as the existing service.
  EXPECT_EQ(createService("EFILTER", filterConfig()), ERROR_SERVICE_EXISTS);
  ServiceConfig config;
  ASSERT_EQ(queryServiceConfig("eFilter", &config), ERROR_SUCCESS);
  EXPECT_EQ(config.serviceType, SERVICE_KERNEL_DRIVER);
  EXPECT_EQ(config.startType, SERVICE_DEMAND_START);
  EXPECT_EQ(config.errorControl, SERVICE_ERROR_NORMAL);
  EXPECT_EQ(config.binaryPath, "C:\\Program Files\\Teskarun\\eFilter.sys");
  EXPECT_EQ(config.displayName, "Teskar virus filter");
  EXPECT_EQ(state("eFilter"), SERVICE_STOPPED);
  // Before a start no device of that name exists, and the failure leaves its code in lastError().
  EXPECT_FALSE(openDevice("\\\\.\\eFilter"));
  EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(startService("eFilter"), ERROR_SUCCESS);
  EXPECT_EQ(log_->stateDuringStart, SERVICE_START_PENDING);
  EXPECT_EQ(state("eFilter"), SERVICE_RUNNING);
  EXPECT_EQ(startService("eFilter"), ERROR_SERVICE_ALREADY_RUNNING);
  auto device = openDevice("\\\\.\\eFilter");
  ASSERT_TRUE(device);
  std::vector<uint8_t> output;
  EXPECT_EQ(device->ioControl(kEchoCode, {1, 2, 3, 4}, &output, 4), ERROR_SUCCESS);
  EXPECT_EQ(output, (std::vector<uint8_t>{1, 2, 3, 4}));
  // Five bytes echoed into a limit of four are cut to four, and the call returns ERROR_MORE_DATA.
  EXPECT_EQ(device->ioControl(kEchoCode, {1, 2, 3, 4, 5}, &output, 4), ERROR_MORE_DATA);
  EXPECT_EQ(output.size(), 4u);
  // Any code other than kEchoCode reaches the driver and is refused by it.
  EXPECT_EQ(device->ioControl(0x8D00000B, {}, &output, 16), ERROR_INVALID_FUNCTION);

  // Stopped with its device open: the driver stays until the device closes, as Windows unloads it.
  ASSERT_EQ(stopService("eFilter"), ERROR_SUCCESS);
  // The driver's stop() has not run yet, because the open device keeps it loaded.
  EXPECT_EQ(log_->events, (std::vector<std::string>{"start"}));
  EXPECT_EQ(state("eFilter"), SERVICE_STOP_PENDING);
  // While the stop is pending, the open device still reaches the driver.
  EXPECT_EQ(device->ioControl(kEchoCode, {9}, &output, 4), ERROR_SUCCESS);
  device->close();
  EXPECT_EQ(log_->events, (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(state("eFilter"), SERVICE_STOPPED);
  // The closed handle is refused with ERROR_INVALID_HANDLE, not by the driver.
  EXPECT_EQ(device->ioControl(kEchoCode, {9}, &output, 4), ERROR_INVALID_HANDLE);
  EXPECT_EQ(stopService("eFilter"), ERROR_SERVICE_NOT_ACTIVE);

  // Started again and stopped with nothing open: unloaded at once.
  ASSERT_EQ(startService("eFilter"), ERROR_SUCCESS);
  ASSERT_EQ(stopService("eFilter"), ERROR_SUCCESS);
  EXPECT_EQ(log_->events, (std::vector<std::string>{"start", "stop", "start", "stop"}));

  ASSERT_EQ(deleteService("eFilter"), ERROR_SUCCESS);
  EXPECT_EQ(queryServiceConfig("eFilter", &config), ERROR_SERVICE_DOES_NOT_EXIST);
  HKEY key = nullptr;
  // Deleting a stopped service also removes its registry key.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, std::string(kServices) + "eFilter", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(deleteService("eFilter"), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServicesTest, StartFailuresLeaveTheServiceStopped) {
  ServiceConfig config = filterConfig();
  ASSERT_EQ(createService("NoDriver", config), ERROR_SUCCESS);
  // "NoDriver" has a registry entry but no registered factory, so starting it fails with
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(startService("NoDriver"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(state("NoDriver"), SERVICE_STOPPED);

  ASSERT_EQ(createService("eFilter", config), ERROR_SUCCESS);
  ASSERT_EQ(changeServiceStartType("eFilter", SERVICE_DISABLED), ERROR_SUCCESS);
  // The disabled check comes before the driver is built, so this attempt adds nothing to the log.
  EXPECT_EQ(startService("eFilter"), ERROR_SERVICE_DISABLED);
  ASSERT_EQ(changeServiceStartType("eFilter", SERVICE_DEMAND_START), ERROR_SUCCESS);
  log_->startResult = ERROR_GEN_FAILURE;
  EXPECT_EQ(startService("eFilter"), ERROR_GEN_FAILURE);
  EXPECT_EQ(state("eFilter"), SERVICE_STOPPED);
  // The single "start" comes from the ERROR_GEN_FAILURE attempt.
  EXPECT_EQ(log_->events, (std::vector<std::string>{"start"}));  // a driver that failed to start is not stopped
  EXPECT_EQ(startService("NoSuchService"), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServicesTest, ServiceDeletedWhileRunningGoesWhenItStops) {
  ASSERT_EQ(createService("eFilter", filterConfig()), ERROR_SUCCESS);
  ASSERT_EQ(startService("eFilter"), ERROR_SUCCESS);
  ASSERT_EQ(deleteService("eFilter"), ERROR_SUCCESS);
  // Once a delete is pending, delete, create and changes to the start type all return
  // ERROR_SERVICE_MARKED_FOR_DELETE, but the state can still be queried.
  EXPECT_EQ(deleteService("eFilter"), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(createService("eFilter", filterConfig()), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(changeServiceStartType("eFilter", SERVICE_DISABLED), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(state("eFilter"), SERVICE_RUNNING);

  ASSERT_EQ(stopService("eFilter"), ERROR_SUCCESS);
  // The stop finishes the pending delete, so the service no longer exists.
  EXPECT_EQ(queryServiceState("eFilter", nullptr), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(createService("eFilter", filterConfig()), ERROR_SUCCESS);  // the name is free again
}

TEST_F(ServicesTest, CreateRefusesBadNamesAndSettings) {
  auto with = [](uint32_t type, uint32_t start, uint32_t errorControl) {
    ServiceConfig config = filterConfig();
    config.serviceType = type;
    config.startType = start;
    config.errorControl = errorControl;
    return config;
  };
  struct Case {
    std::string name;
    ServiceConfig config;
    long result;
  } cases[] = {
      {"", filterConfig(), ERROR_INVALID_NAME},
      {"a\\b", filterConfig(), ERROR_INVALID_NAME},
      {"a/b", filterConfig(), ERROR_INVALID_NAME},
      {std::string(257, 's'), filterConfig(), ERROR_INVALID_NAME},
      {"BadType", with(0x40, 3, 1), ERROR_INVALID_PARAMETER},
      {"BadStart", with(SERVICE_KERNEL_DRIVER, 5, 1), ERROR_INVALID_PARAMETER},
      {"BadErrorControl", with(SERVICE_KERNEL_DRIVER, 3, 4), ERROR_INVALID_PARAMETER},
      {"BootWin32", with(SERVICE_WIN32_OWN_PROCESS, SERVICE_BOOT_START, 1), ERROR_INVALID_PARAMETER},
      {"BootDriver", with(SERVICE_KERNEL_DRIVER, SERVICE_BOOT_START, 1), ERROR_SUCCESS},
      {"Win32", with(SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, 1), ERROR_SUCCESS},
  };
  // Names that are empty, contain either slash, or are 257 characters long are refused. Boot start
  // is accepted for a kernel driver and refused for a Win32 service.
  for (const auto& c : cases) EXPECT_EQ(createService(c.name, c.config), c.result) << c.name;
  // Creating a Win32 service writes ObjectName as LocalSystem.
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, std::string(kServices) + "Win32", "ObjectName"), "LocalSystem");
}

TEST_F(ServicesTest, AnotherProgramSeesTheServiceRunAndStop) {
  ASSERT_EQ(createService("eFilter", filterConfig()), ERROR_SUCCESS);
  EXPECT_EQ(peer("state", "eFilter"), static_cast<long>(SERVICE_STOPPED));
  ASSERT_EQ(startService("eFilter"), ERROR_SUCCESS);
  EXPECT_EQ(peer("state", "eFilter"), static_cast<long>(SERVICE_RUNNING));
  // A service started here cannot be stopped by another process; only the process hosting it may
  // stop it.
  EXPECT_EQ(peer("stop", "eFilter"), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);  // only its host stops it
  EXPECT_EQ(peer("host", "eFilter"), ERROR_SERVICE_ALREADY_RUNNING);
  ASSERT_EQ(stopService("eFilter"), ERROR_SUCCESS);
  EXPECT_EQ(peer("state", "eFilter"), static_cast<long>(SERVICE_STOPPED));
}

TEST_F(ServicesTest, ServiceHostedByAnotherProgramStopsWhenThatProgramEnds) {
  ASSERT_EQ(createService("eFilter", filterConfig()), ERROR_SUCCESS);
  const fs::path report = reports_ / "host";
  auto host = testsupport::startPeer(SERVICES_PEER, "host eFilter " + testsupport::quoted(report.string()));
  // waitForReport waits for the host's report. "0" means its startService succeeded, and the host
  // then stays alive.
  ASSERT_EQ(testsupport::waitForReport(report), "0");
  EXPECT_EQ(state("eFilter"), SERVICE_RUNNING);
  EXPECT_EQ(startService("eFilter"), ERROR_SERVICE_ALREADY_RUNNING);
  EXPECT_EQ(stopService("eFilter"), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  // The driver lives in the other process, so no device of that name opens here.
  EXPECT_FALSE(openDevice("\\\\.\\eFilter"));
  std::vector<ServiceStatusEntry> running;
  ASSERT_EQ(enumServices(SERVICE_DRIVER, SERVICE_ACTIVE, &running), ERROR_SUCCESS);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].name, "eFilter");

  ASSERT_TRUE(host.terminate(0));
  // Ending the hosting process puts the service back to stopped, without a stopService call.
  EXPECT_EQ(state("eFilter"), SERVICE_STOPPED);
  // This start builds a RecordingDriver from this fixture's factory.
  EXPECT_EQ(startService("eFilter"), ERROR_SUCCESS);  // now this program may host it
  EXPECT_EQ(stopService("eFilter"), ERROR_SUCCESS);
}

}  // namespace
