// What ends the agent besides its own window: device interfaces of four classes leaving (udev) and
// the end of the session (a termination signal).
#include "platform/device_events.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/peer_process.h"

namespace {

namespace fs = std::filesystem;
using platform::DeviceChange;
using platform::DeviceInterfaceClass;

TEST(DeviceEvents, TheFourInterfaceClassesOfHardware) {
  struct Case {
    const char* subsystem;
    const char* type;
    const char* path;
    std::optional<DeviceInterfaceClass> expected;
  };
  const Case cases[] = {
      {"usb", "usb_device", "/devices/pci0000:00/0000:00:14.0/usb1/1-2", DeviceInterfaceClass::UsbDevice},
      {"usb", "usb_interface", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", std::nullopt},
      {"block", "disk", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
       DeviceInterfaceClass::Disk},
      {"block", "partition", "/devices/pci0000:00/usb1/1-2/block/sdb/sdb1", std::nullopt},
      {"hid", "", "/devices/pci0000:00/usb1/1-3/1-3:1.0/0003:046D:C52B.0001", DeviceInterfaceClass::Hid},
      {"net", "", "/devices/pci0000:00/0000:00:03.0/virtio2/net/eth0", DeviceInterfaceClass::NetworkAdapter},
      {"net", "wlan", "/devices/pci0000:00/0000:02:00.0/net/wlp2s0", DeviceInterfaceClass::NetworkAdapter},
      // What the kernel makes up itself is no hardware a user plugs in or out.
      {"net", "", "/devices/virtual/net/veth3f2a1b0", std::nullopt},
      {"net", "bridge", "/devices/virtual/net/docker0", std::nullopt},
      {"block", "disk", "/devices/virtual/block/loop0", std::nullopt},
      {"input", "", "/devices/pci0000:00/usb1/1-3/input/input5", std::nullopt},
      {"sound", "", "/devices/pci0000:00/0000:00:1f.3/sound/card0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::interfaceClassOf(c.subsystem, c.type, c.path), c.expected) << c.path;
  EXPECT_EQ(platform::deviceChangeOf("add"), DeviceChange::Arrival);
  EXPECT_EQ(platform::deviceChangeOf("remove"), DeviceChange::RemoveComplete);
  for (const char* action : {"change", "bind", "unbind", "move", "online", ""})
    EXPECT_FALSE(platform::deviceChangeOf(action)) << action;
}

TEST(DeviceEvents, AnArrivalTheKernelAnnouncesReachesTheMonitor) {
  // The kernel announces a device again when its uevent file is written: only root may, and only
  // where no udev daemon would act on it. The arrival changes nothing on the machine.
  std::optional<fs::path> device;
  for (const auto& entry : fs::directory_iterator("/sys/class/net"))
    if (fs::canonical(entry.path()).string().find("/devices/virtual/") == std::string::npos) device = entry.path();
  if (!device || fs::exists("/run/udev/control") || std::system("test -w /sys/class/net/lo/uevent") != 0)
    GTEST_SKIP() << "needs root, a network adapter and no udev daemon";
  auto monitor = platform::DeviceNotifications::open();
  ASSERT_TRUE(monitor);
  monitor->registerInterfaceClass(DeviceInterfaceClass::NetworkAdapter);
  std::ofstream(*device / "uevent") << "add";
  std::vector<platform::DeviceEvent> events;
  ASSERT_TRUE(testsupport::eventually([&] {
    for (auto& event : monitor->takeEvents()) events.push_back(event);
    return !events.empty();
  }));
  EXPECT_EQ(events[0].change, DeviceChange::Arrival);
  EXPECT_EQ(events[0].interfaceClass, DeviceInterfaceClass::NetworkAdapter);
  EXPECT_NE(events[0].devicePath.find(device->filename().string()), std::string::npos);

  // A class not registered is never answered.
  auto other = platform::DeviceNotifications::open();
  ASSERT_TRUE(other);
  other->registerInterfaceClass(DeviceInterfaceClass::UsbDevice);
  std::ofstream(*device / "uevent") << "add";
  ASSERT_TRUE(testsupport::eventually([&] { return !monitor->takeEvents().empty(); }));
  EXPECT_TRUE(other->takeEvents().empty());
}

TEST(SessionEnd, ATerminationRequestBecomesANoticeAndTheDefaultComesBackAfter) {
  {
    auto notice = platform::SessionEndNotice::open();
    ASSERT_TRUE(notice);
    EXPECT_FALSE(platform::SessionEndNotice::open());  // one per program
    EXPECT_FALSE(notice->takeRequest());
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
      std::raise(signalNumber);
      EXPECT_TRUE(notice->takeRequest()) << signalNumber;
      EXPECT_FALSE(notice->takeRequest());
    }
    std::raise(SIGTERM);
    std::raise(SIGTERM);
    EXPECT_TRUE(notice->takeRequest());
    EXPECT_FALSE(notice->takeRequest());
  }
  // Gone with its notice: a new one can be opened, and the handlers are the system's again.
  auto again = platform::SessionEndNotice::open();
  ASSERT_TRUE(again);
  again.reset();
  EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL);
}

}  // namespace
